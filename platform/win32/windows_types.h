// The Windows types, constants and structures the engine, the launcher and
// the diagnostics library use, defined once with fixed widths. On Linux
// `long` is 64-bit and `wchar_t` 32-bit, so neither appears here.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling-convention and annotation words that Windows code writes.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV

#ifndef TRUE
// Guarded so an earlier definition from another header wins. BOOL is a 32-bit int, so any nonzero
// value passes a plain if, but `== TRUE` only matches exactly 1.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using INT = int32_t;
using LONG = int32_t;
using SHORT = int16_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using HRESULT = int32_t;
using CHAR = char;
using WCHAR = char16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD64 = uint64_t;
using FLOAT = float;
using SIZE_T = size_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = WORD;
using LCID = DWORD;
using LANGID = WORD;
using MMRESULT = UINT;
using REGSAM = DWORD;
using COLORREF = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using PUINT = UINT*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using PULONG_PTR = ULONG_PTR*;
using PSIZE_T = SIZE_T*;

// Handles are opaque and pointer-sized; distinct types keep them apart.
using HANDLE = void*;
using PHANDLE = HANDLE*;
// Each handle kind points to its own incomplete struct, so passing an HWND where an HDC is
// expected fails to compile. The structs are never defined here, so handles can be copied and
// compared but not dereferenced. HMODULE/HINSTANCE and HCURSOR/HICON are the same types, and every
// typed handle converts implicitly to the void* HANDLE and HGDIOBJ.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
using HGDIOBJ = void*;
struct HMENU__;
using HMENU = HMENU__*;
struct HDC__;
using HDC = HDC__*;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
// void (*)() converts to any function type without a cast warning.
using FARPROC = void (*)();

// All bits set, not null, so a check against nullptr alone does not catch it. HWND_TOPMOST below
// has the same bit pattern, but in a different type.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// The uintptr_t step keeps the value positive, so on a 64-bit build the key is 0x0000000080000000
// rather than a sign-extended 0xFFFFFFFF80000000.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Counts the terminating null; WIN32_FIND_DATAA.cFileName uses it as its length, so a name can
// hold at most 259 characters.
constexpr DWORD MAX_PATH = 260;
// The invalid-file-size and invalid-seek-pointer constants share their value with a real low size
// or pointer word of 0xFFFFFFFF, so that value alone does not prove a failure.
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// INVALID_FILE_ATTRIBUTES has every bit set, including FILE_ATTRIBUTE_DIRECTORY, so compare
// against it before testing any attribute bit.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// ---- Word and parameter packing -------------------------------------------
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// The parameter is uintptr_t, so a negative LPARAM is read as its bit pattern and bits above 31
// are masked off: HIWORD(0x12345678) is 0x1234.
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
// Byte 1 of the value: for 0xABCD, LOBYTE gives 0xCD and HIBYTE gives 0xAB.
constexpr BYTE HIBYTE(uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// Both halves are masked to 8 bits first, so oversized arguments lose their high bits: MAKEWORD(2,
// 2) is 0x0202, and MAKEWORD(0x102, 0) is 0x0002.
constexpr WORD MAKEWORD(uintptr_t lo, uintptr_t hi) {
  return static_cast<WORD>((lo & 0xFF) | ((hi & 0xFF) << 8));
}
// MAKELONG(0x10, 0x20) is 0x00200010; each half is masked to 16 bits, so a larger argument is
// truncated rather than spilling into the other half.
constexpr DWORD MAKELONG(uintptr_t lo, uintptr_t hi) {
  return static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// As on Windows, the packed value is the 32-bit word widened with sign.
constexpr LPARAM MAKELPARAM(uintptr_t lo, uintptr_t hi) {
  // MAKELPARAM(0, 0x8000) builds 0x80000000, which becomes the LONG -2147483648 (the conversion
  // wraps modulo 2^32, guaranteed from C++20). On a 64-bit build the LPARAM is 0xFFFFFFFF80000000.
  return static_cast<LPARAM>(static_cast<LONG>(MAKELONG(lo, hi)));
}
// WPARAM is unsigned and no LONG step is taken, so MAKEWPARAM(0, 0x8000) stays 0x80000000 with no
// sign extension, unlike MAKELPARAM.
constexpr WPARAM MAKEWPARAM(uintptr_t lo, uintptr_t hi) { return MAKELONG(lo, hi); }
// Identical bits to MAKELPARAM, including the sign extension of the high word.
constexpr LRESULT MAKELRESULT(uintptr_t lo, uintptr_t hi) { return MAKELPARAM(lo, hi); }
// Positions in mouse messages are signed 16-bit values (multi-monitor,
// capture outside the window).
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lp))); }
// Going through SHORT makes coordinates left of or above the window negative. For lParam
// 0xFFF60005, GET_X_LPARAM gives 5 and GET_Y_LPARAM gives -10, where HIWORD alone would give
// 65526.
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lp))); }
// The id is cut to 16 bits and stored as the pointer's value: 32512 becomes the pointer 0x7F00,
// and 0x10005 becomes 5.
inline LPCSTR MAKEINTRESOURCEA(uintptr_t id) {
  return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
// True for any pointer value below 0x10000, so a null pointer also counts as an integer resource.
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// Only the sign bit is tested, so S_FALSE (1) counts as success; a caller that needs exactly S_OK
// must compare with it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// A value that is zero, or negative when read as an HRESULT, passes through unchanged. Any other
// value keeps its low 16 bits under 0x80070000: ERROR_ACCESS_DENIED (5) gives 0x80070005, which
// equals E_ACCESSDENIED, and 0x10001 gives 0x80070001.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                       : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000u);
}
// No argument is masked, so a facility above 0x7FFF or a code above 0xFFFF overlaps the
// neighbouring field, and sev should be 0 or 1. MAKE_HRESULT(1, 7, 5) is 0x80070005.
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
  return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}
// A LANGID holds 10 bits of primary id and 6 bits of sub id.
constexpr WORD PRIMARYLANGID(LANGID id) { return id & 0x3FF; }
constexpr WORD SUBLANGID(LANGID id) { return id >> 10; }
// MAKELANGID(0x09, 0x01) is 0x0409, and the two extractors above recover 0x09 and 0x01 from it.
// The primary id is not masked, so a value above 0x3FF changes the sub-id bits.
constexpr WORD MAKELANGID(WORD primary, WORD sub) { return static_cast<WORD>((sub << 10) | primary); }

// ---- Result codes -----------------------------------------------------------
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The high bit makes every E_ code negative as an int32, so FAILED is true for each of them.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// These four carry facility 7 and match HRESULT_FROM_WIN32 of ERROR_ACCESS_DENIED (5),
// ERROR_INVALID_HANDLE (6), ERROR_OUTOFMEMORY (0xE = 14) and ERROR_INVALID_PARAMETER (0x57 = 87).
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// ERROR_SUCCESS and NO_ERROR are both zero. The list below is not in numeric order, so look for an
// existing value before adding one; the compiler accepts duplicates silently.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
// ERROR_NOT_ENOUGH_MEMORY (8) and ERROR_OUTOFMEMORY (14) are different codes, so a memory check
// that compares with only one of them misses the other.
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_BAD_LENGTH = 24;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_PARTIAL_COPY = 299;
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// ---- Window classes, styles and show commands -----------------------------
constexpr UINT CS_VREDRAW = 0x0001;
// Class styles are bit flags combined with | in WNDCLASSA.style.
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_NOCLOSE = 0x0200;

// Zero, so `style & WS_OVERLAPPED` is always false; a window is overlapped when neither WS_POPUP
// nor WS_CHILD is set.
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_BORDER = 0x00800000u;
// WS_CAPTION is WS_BORDER plus WS_DLGFRAME (0x00400000), so `style & WS_CAPTION` is nonzero with
// only a border; test `(style & WS_CAPTION) == WS_CAPTION` instead.
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
// Evaluates to 0x00CF0000.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Extended styles go in their own argument. WS_EX_APPWINDOW has the same value as WS_THICKFRAME,
// so OR-ing it into the normal style changes the frame instead.
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
// 0x80000000 read as an int is INT_MIN (-2147483648).
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// ShellExecuteA's results at or below 32.
constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_NOASSOC = 31;
using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SLANGUAGE = 0x2;
// SW_NORMAL equals SW_SHOWNORMAL, and SW_MAXIMIZE equals SW_SHOWMAXIMIZED, so a switch cannot use
// both names of a pair as case labels.
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
// WM_SHOWWINDOW's status: the owner was minimised or restored.
constexpr LPARAM SW_PARENTCLOSING = 1;
// Typed as LPARAM because these arrive in WM_SHOWWINDOW's lParam. SW_PARENTOPENING shares the
// value 3 with SW_SHOWMAXIMIZED, so compare it only with that lParam.
constexpr LPARAM SW_PARENTOPENING = 3;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// WM_SIZE kinds and WM_ACTIVATE states.
constexpr WPARAM SIZE_RESTORED = 0;
// Values of WM_SIZE's wParam; the new client width and height arrive in the low and high words of
// lParam.
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// WA_INACTIVE is zero, so deactivation is the false case of the low word of WM_ACTIVATE's wParam.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// Stock objects, resources.
constexpr int WHITE_BRUSH = 0;
// Indexes of stock brushes for GetStockObject; they are not handles themselves.
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
// IDI_APPLICATION and IDC_ARROW expand to the same pointer, 0x7F00. Which resource is loaded
// depends on whether the value is given to the icon loader or the cursor loader.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// ---- Messages ---------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
// Arrives before WM_CREATE; both carry a CREATESTRUCTA pointer in lParam.
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
// WM_KEYFIRST through WM_KEYLAST (0x100 to 0x109 inclusive) is the range used to filter keyboard
// messages when peeking or getting messages.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
// The mouse range is 0x200 to 0x20A. WM_CAPTURECHANGED and WM_MOUSELEAVE lie outside it, so a
// range filter does not pass them.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020A;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
// Values from WM_USER up to below WM_APP are for a window class's own messages; values from WM_APP
// up are for the application.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// PM_NOREMOVE is zero, so a message is removed only when PM_REMOVE is passed.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Key and button states in mouse messages' wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
// Several MK_ bits can be set at once; test each one with &.
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// ---- Virtual keys -------------------------------------------------------------
constexpr WPARAM VK_LBUTTON = 0x01;
constexpr WPARAM VK_RBUTTON = 0x02;
constexpr WPARAM VK_MBUTTON = 0x04;
// Letter and digit keys use their uppercase ASCII codes ('A' is 0x41, '0' is 0x30) and have no
// names here.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_SNAPSHOT = 0x2C;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
// The keypad digits are consecutive, so keypad digit n is VK_NUMPAD0 + n (0x60 to 0x69).
constexpr WPARAM VK_NUMPAD0 = 0x60;
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
// F1 to F12 are consecutive: key Fn is VK_F1 + n - 1, so VK_F12 is 0x7B.
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F2 = 0x71;
constexpr WPARAM VK_F3 = 0x72;
constexpr WPARAM VK_F4 = 0x73;
constexpr WPARAM VK_F5 = 0x74;
constexpr WPARAM VK_F6 = 0x75;
constexpr WPARAM VK_F7 = 0x76;
constexpr WPARAM VK_F8 = 0x77;
constexpr WPARAM VK_F9 = 0x78;
constexpr WPARAM VK_F10 = 0x79;
constexpr WPARAM VK_F11 = 0x7A;
constexpr WPARAM VK_F12 = 0x7B;

// ---- Registry ----------------------------------------------------------------
constexpr DWORD REG_NONE = 0;
// Value types for registry reads and writes. REG_DWORD data is 4 bytes and REG_QWORD data is 8.
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// Values written to the disposition output when a key is created or opened.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
// KEY_READ holds the KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS bits (0x19 & 0x9 is 0x9).
// KEY_WRITE holds KEY_SET_VALUE and KEY_CREATE_SUB_KEY (0x6). KEY_ALL_ACCESS contains both.
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// ---- Shell folders -------------------------------------------------------
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
// OR-ed into a folder id to create the folder if it is absent: CSIDL_APPDATA | CSIDL_FLAG_CREATE
// is 0x801A.
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// ---- Files -----------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
// Access bits that combine: GENERIC_READ | GENERIC_WRITE is 0xC0000000.
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions are enumerated values, not bits. CREATE_NEW | CREATE_ALWAYS gives 3, which
// is OPEN_EXISTING, so pass exactly one of them.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// The FILE_FLAG_ values share the attributes argument and take its high bits.
// FILE_FLAG_WRITE_THROUGH equals GENERIC_READ in value, but it goes in a different parameter.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
// Move methods for setting the file pointer: the distance is measured from the start, from the
// current position or from the end.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// ---- Multimedia timer ------------------------------------------------------
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
// TIMERR_NOERROR equals MMSYSERR_NOERROR, so a zero result means success either way.
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

// ---- Memory --------------------------------------------------------------
constexpr DWORD MEM_COMMIT = 0x00001000;
// MEM_COMMIT and MEM_RESERVE can be OR-ed (0x3000) to reserve and commit in one allocation.
// MEM_FREE, MEM_PRIVATE, MEM_MAPPED and MEM_IMAGE are read back in MEMORY_BASIC_INFORMATION's
// State and Type fields.
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_FREE = 0x00010000;
constexpr DWORD MEM_PRIVATE = 0x00020000;
constexpr DWORD MEM_MAPPED = 0x00040000;
constexpr DWORD MEM_IMAGE = 0x01000000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
// A modifier added to a base protection value, so remove it (`Protect & ~PAGE_GUARD`) before
// comparing with a base value.
constexpr DWORD PAGE_GUARD = 0x100;

// ---- System ------------------------------------------------------------------
constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
// These go in SYSTEM_INFO.wProcessorArchitecture (a WORD). The PROCESSOR_ values below go in the
// DWORD dwProcessorType.
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

// ---- Code pages ----------------------------------------------------------
constexpr UINT CP_ACP = 0;
// CP_ACP (0) selects the system's active ANSI code page, so text converted with it can differ from
// machine to machine; CP_UTF8 does not.
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_WINANSI = 1252;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x01;
// With this flag, input that is not valid in the code page makes the conversion fail with
// ERROR_NO_UNICODE_TRANSLATION instead of being replaced.
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// ---- Structures ------------------------------------------------------------
struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

// Right and bottom are exclusive: {10, 20, 110, 70} is 100 wide and 50 high.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // time is the tick count in milliseconds when the message was posted, and pt is the cursor
  // position in screen coordinates at that moment.
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Besides a real brush, this field takes a system color index plus one, so COLOR_WINDOW gives
  // the value 6 cast to HBRUSH.
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTA {
  // The last pointer passed when the window was created. A procedure can keep it in GWLP_USERDATA
  // during WM_NCCREATE so that later messages can find it.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // The size fields come before the position fields, and height before width, the reverse of the
  // creation call's argument order, so fill this struct by field name.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  // Page size and allocation granularity can differ; reserved addresses are aligned to
  // dwAllocationGranularity.
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  // One bit per processor, in a field as wide as a pointer.
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

struct MEMORYSTATUS {
  // Set dwLength to sizeof(MEMORYSTATUS) before the query. The sizes below are SIZE_T, so on a
  // 32-bit build they cap at 4 GiB.
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  // State is one of MEM_COMMIT, MEM_RESERVE or MEM_FREE; Type is one of MEM_PRIVATE, MEM_MAPPED or
  // MEM_IMAGE.
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

struct TIMECAPS {
  // The smallest and largest timer periods in milliseconds.
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  // Join the halves as `(uint64_t)high << 32 | low`; high 1 with low 0 is 4294967296 intervals,
  // about 429.5 seconds. The struct is only 4-byte aligned, so do not read it through a uint64_t
  // pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
  WORD wYear;
  // wMonth runs from 1 to 12; wDayOfWeek is 0 for Sunday.
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct MODULEINFO {
  LPVOID lpBaseOfDll;
  // The module occupies [lpBaseOfDll, lpBaseOfDll + SizeOfImage).
  DWORD SizeOfImage;
  LPVOID EntryPoint;
};
using LPMODULEINFO = MODULEINFO*;

struct SECURITY_ATTRIBUTES {
  // Set to sizeof(SECURITY_ATTRIBUTES); bInheritHandle decides whether child processes inherit the
  // handle.
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Asynchronous file access is not supported: pass null.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  // Offset and OffsetHigh together form a 64-bit file position, low half first.
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// ---- Diagnostics additions: version query, file search, version resources --
// (used by the diagnostics library's report and DirectX detection)
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x800;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  // Set this to sizeof(OSVERSIONINFOA) before the query.
  DWORD dwOSVersionInfoSize;  // 148
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
// Five DWORDs (20 bytes) plus 128 chars make 148; the assert fails if padding or a changed field
// width alters the layout.
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes before the low half here, the opposite of FILETIME's order, so the size is
  // `(uint64_t)nFileSizeHigh << 32 | nFileSizeLow`.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  // The short 8.3 name: at most 12 characters and a null, plus one byte.
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// The fixed part of a version resource, as stored in the file.
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
struct VS_FIXEDFILEINFO {
  // A block whose dwSignature differs from VS_FFI_SIGNATURE is not this structure.
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
// Thirteen DWORDs make 52 bytes, the size stored in version resources.
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// ==== Launcher framework additions ===========================================
// Child windows, painting, timers, key state and system metrics.
struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  // The area that needs repainting, in client coordinates; fErase says whether the background must
  // still be erased.
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// WS_TABSTOP and WS_GROUP share their values with WS_MAXIMIZEBOX and WS_MINIMIZEBOX. The meaning
// depends on whether the window is a dialog control or a top-level window.
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
// A layered window stays invisible until its attributes are set with the LWA_ flags below.
constexpr DWORD WS_EX_LAYERED = 0x00080000u;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000u;

// Negative indexes select system fields; zero and up are byte offsets into the cbWndExtra area.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// HWND_TOP is null, so a null insert-after handle places the window at the top. HWND_TOPMOST has
// the same bits as INVALID_HANDLE_VALUE.
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
// With SWP_NOSIZE | SWP_NOMOVE (0x3), the position and size arguments are ignored.
// SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;

constexpr DWORD LWA_COLORKEY = 0x1;
// LWA_COLORKEY makes one COLORREF transparent, and LWA_ALPHA applies a single opacity byte; the
// two can be OR-ed.
constexpr DWORD LWA_ALPHA = 0x2;

// A timer interval below 10 ms is raised to this value.
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
// Returning HTCAPTION from WM_NCHITTEST lets the system move the window as if its caption were
// being dragged.
constexpr LRESULT HTCAPTION = 2;
constexpr UINT WM_MOUSELEAVE = 0x02A3;

// VK_SHIFT, VK_CONTROL and VK_MENU (0x10 to 0x12) stand for either side. These pairs tell the
// sides apart: left is even, right is odd.
constexpr WPARAM VK_LSHIFT = 0xA0;
constexpr WPARAM VK_RSHIFT = 0xA1;
constexpr WPARAM VK_LCONTROL = 0xA2;
constexpr WPARAM VK_RCONTROL = 0xA3;
constexpr WPARAM VK_LMENU = 0xA4;
constexpr WPARAM VK_RMENU = 0xA5;

// Indexes for system metrics, not in numeric order (74 follows 80). SM_CXSCREEN and SM_CYSCREEN
// describe the primary monitor only.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_CMONITORS = 80;
constexpr int SM_MIDEASTENABLED = 74;

// Fills a RECT with the primary monitor's area minus the taskbar and docked bars.
constexpr UINT SPI_GETWORKAREA = 0x0030;

// ---- Window frames, regions, clipboard (themed forms) ----------------------------
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};
// lParam of WM_NCCALCSIZE with wParam TRUE: the proposed window rectangle,
// the old window rectangle and the old client rectangle, in the parent's
// coordinates; the procedure puts the new client rectangle in the first.
struct NCCALCSIZE_PARAMS {
  // The incoming first rectangle is the proposed window rectangle. Leaving it unchanged gives a
  // client area that covers the whole window, so no frame is drawn.
  RECT rgrc[3];
  WINDOWPOS* lppos;
};
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
// Tells the system that rgrc[1] and rgrc[2] are the destination and source rectangles for keeping
// existing client pixels.
constexpr LRESULT WVR_VALIDRECTS = 0x0400;
// HTERROR and HTTRANSPARENT are negative, so hit-test results must be kept in a signed LRESULT.
// HTTRANSPARENT passes the hit to the window underneath.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBORDER = 18;

struct HRGN__;
using HRGN = HRGN__*;
// CombineRgn modes and region kinds.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
// Region calls return RGN_ERROR (0) on failure, or one of the three kinds below on success, so any
// result above zero means success.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr DWORD RDH_RECTANGLES = 1;
// dwSize is sizeof(RGNDATAHEADER), which is 32, and nRgnSize is nCount * sizeof(RECT): with three
// rectangles, nRgnSize is 48 and the whole block is 80 bytes.
struct RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
};
// The header, then nCount RECTs.
struct RGNDATA {
  RGNDATAHEADER rdh;
  // Allocate sizeof(RGNDATAHEADER) + nCount * sizeof(RECT) and read the RECTs starting at Buffer.
  // Buffer sits at offset 32, so the RECTs stay 4-byte aligned.
  char Buffer[1];
};

using HGLOBAL = HANDLE;
// Clipboard text is null-terminated ANSI in a movable global block, which must be locked to get a
// pointer.
constexpr UINT CF_TEXT = 1;
constexpr UINT GMEM_MOVEABLE = 0x0002;

// Indexes of system colors; the same index plus one can serve as a class background brush.
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
// ---- Combo boxes ------------------------------------------------------------
constexpr UINT CB_GETCOMBOBOXINFO = 0x0164;
constexpr DWORD STATE_SYSTEM_PRESSED = 0x00000008;
// Set in stateButton when the combo box has no drop-down button.
constexpr DWORD STATE_SYSTEM_INVISIBLE = 0x00008000;
struct COMBOBOXINFO {
  DWORD cbSize;
  RECT rcItem;
  RECT rcButton;
  DWORD stateButton;
  HWND hwndCombo;
  // hwndItem is the edit or static child that shows the selection; hwndList is the drop-down list.
  HWND hwndItem;
  HWND hwndList;
};
using PCOMBOBOXINFO = COMBOBOXINFO*;

// ---- Device-independent bitmaps -----------------------------------------------
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
// biSize is sizeof(BITMAPINFOHEADER), which is 40; a negative biHeight gives top-down rows.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows
  WORD biPlanes;
  // Each row is padded to a multiple of 4 bytes: stride = ((biWidth * biBitCount + 31) / 32) * 4,
  // so 3 pixels at 24 bits use 12 bytes (9 of data and 3 of padding).
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  // Bytes are stored blue, green, red. Read as a little-endian 32-bit word this gives 0x00RRGGBB,
  // the reverse of COLORREF's 0x00BBGGRR.
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The header is followed by the palette entries: an 8-bit image with 256 colors needs 40 + 256 *
  // 4 = 1064 bytes.
  RGBQUAD bmiColors[1];
};
