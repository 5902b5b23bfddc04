/*
 * Reports an unrecoverable error and ends the process. The array helpers and other callers pass a
 * kind, a location, a function, a message and a code to cTarvel::FatalError. It shows the cursor,
 * minimises the main window and builds one text, then prints that text, hands it to the optional
 * hook and offers it to a crash-report library loaded from the program folder. It then exits with
 * status 1. SetFatalErrorHook keeps one process-wide hook that FatalError reads at that moment.
 */
#include "engine/core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/tarvel.h"
#include "platform/d3d9/dxerr.h"
#include "platform/win32/win32.h"

namespace {

// At most one hook is held. Each SetFatalErrorHook call replaces the last, and null turns the hook
// off.
tFatalErrorHook gFatalErrorHook = nullptr;

using tShowErrorDlg = void (*)(const char* title, const char* text, const char* message);

} // namespace

void SetFatalErrorHook(tFatalErrorHook hook)
{
    gFatalErrorHook = hook;
}

// Loads the library anew on each call and frees it before returning. Returns true only when both
// the library and its ShowErrorDlg export were found. FatalError ignores the result, so a missing
// library just skips the dialog.
bool ShowCrashReport(const char* message)
{
    cTarvelString libraryName = gTarvel.mProgramFolder + "brdreport.dll";
    HMODULE library = LoadLibraryA(libraryName.c_str());
    if (!library)
        return false;
    // Through void (*)() as any exported function is taken.
    auto show = reinterpret_cast<tShowErrorDlg>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "ShowErrorDlg")));
    if (show)
        show("Kestrelmoor", "342", message);
    FreeLibrary(library);
    return show != nullptr;
}

void ArrayIndexError(int32_t index, int32_t count)
{
    char message[96];
    // For example, index 5 in an array of 3 gives "Index 5 outside an array of 3 elements."; 96
    // bytes holds both numbers at their widest.
    std::snprintf(message, sizeof(message), "Index %d outside an array of %d elements.", index, count);
    gTarvel.FatalError(0, ".\\source\\tarray", 0, "tArray::At", message, 0);
}

void ArrayAllocError(int32_t capacity)
{
    char message[96];
    std::snprintf(message, sizeof(message), "Memory allocation of %d elements failed.", capacity);
    gTarvel.FatalError(0, ".\\source\\tarray", 0, "tArray::Reserve", message, 0);
}

// Never returns, because it ends in exit(1). Kind 0 is a general error and kind 1 a Direct3D
// error; any other kind gets only the trailing "File: ..., Line: ..." part.
void cTarvel::FatalError(int kind, const char* file, int line, cTarvelString function,
                         cTarvelString message, uint32_t code)
{
    ShowCursor(TRUE);
    ShowWindow(gMainWindow, SW_MINIMIZE);

    // Holds eight hex digits and the terminator. %08x pads, so 0x1234 becomes "00001234".
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08x", code);

    cTarvelString text;
    if (kind == 0) {
        text = cTarvelString("Error in function ") + function + "\n" + message;
        // Only kind 0 leaves out a zero code; kind 1 always prints its code, even 0x00000000.
        if (code != 0)
            text += cTarvelString("\nError code: 0x") + digits;
    } else if (kind == 1) {
        text = cTarvelString("Error in function ") + function + "\n" + message +
               "\nDirect3D Error code: 0x" + digits;
        // The service answers "Unknown" and "n/a" for a code it does not know.
        const char* name = DXGetErrorStringA(static_cast<HRESULT>(code));
        if (name && *name && std::strcmp(name, "Unknown") != 0)
            text += cTarvelString(", ") + name;
        const char* description = DXGetErrorDescriptionA(static_cast<HRESULT>(code));
        if (description && *description && std::strcmp(description, "n/a") != 0)
            text += cTarvelString("\n") + description;
    }
    // A null file prints as an empty name. Every kind ends with this part.
    text += cTarvelString("\nFile: ") + (file ? file : "") + ", Line: " + cTarvelString(line);

    // Ended with the line, or the exit's own lines would run on after it.
    std::printf("ERROR:\n%s\n", text.c_str());
    std::fflush(stdout);

    // The hook gets the text before the crash report. Its pointer is only valid during the call,
    // since text is local.
    if (gFatalErrorHook)
        gFatalErrorHook(text.c_str());

    ShowCrashReport(text.c_str());
    // A fatal error is a failure: the process ends with 1, not 0.
    std::exit(1);
}
