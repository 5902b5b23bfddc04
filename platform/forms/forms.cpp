/*
 * Forms, the application object and the screen object over the Win32 layer. Each TCustomForm adds
 * itself to Screen's form list when built and leaves that list, the application's minimise list
 * and the main-form slot when destroyed, so code here can test whether a form pointer it kept is
 * still alive by finding it in Screen's list. Run and ShowModal's modal loop go through
 * HandleMessage and ProcessMessage, which run queued thread requests, offer the message to hooked
 * events objects, dispatch it and track the control under the mouse. Minimising the main form
 * hides the other shown forms and remembers the active window; restoring shows those still alive
 * and visible and activates that window again. Focus follows the form's active control and a tab
 * order collected depth first from each control's TabList.
 */
#include "platform/forms/forms.h"
#include "platform/forms/threads.h"

#include <algorithm>
#include <utility>

#include "platform/forms/appevnts.h"
#include "platform/forms/stdctrls.h"
#include "platform/win32/win32.h"

namespace forms {

namespace {
// The two single instances behind Application and Screen; the pointers below are const, so every
// caller shares these objects.
TApplication g_application;
TScreen g_screen;
}  // namespace

TApplication* const Application = &g_application;
TScreen* const Screen = &g_screen;

// ---- TCustomForm -------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  // Starts hidden through the base SetVisible, so building a form fires no OnShow or OnHide and
  // does no placement; 320x240 at the origin holds until the caller sets bounds.
  TControl::SetVisible(false);
  SetColor(clBtnFace);
  ControlStyle |= csAcceptsControls;
  SetBounds(0, 0, 320, 240);
  // Listed before the handle is made, so the form is in Screen's list as soon as its window
  // exists; ShowModal and MainFormRestored treat membership in this list as the sign that a form
  // still lives.
  Screen->forms_.push_back(this);
  CreateHandle();
}

// OnDestroy runs while the form is still listed; then each list that could hold this pointer drops
// it, so a modal loop or a minimised application that kept it will skip it later.
TCustomForm::~TCustomForm() {
  if (OnDestroy) OnDestroy(this);
  std::erase(Screen->forms_, this);
  std::erase(Application->hiddenByMinimize_, this);
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

// bsNone gives a bare popup, bsSingle and bsToolWindow a fixed caption frame without sizing,
// bsDialog a popup dialog frame, any other value the full overlapped window. WS_CLIPCHILDREN is
// always set so painting the form leaves child windows alone.
DWORD TCustomForm::WindowStyle() const {
  DWORD style = WS_CLIPCHILDREN;
  switch (BorderStyle) {
    case TFormBorderStyle::bsNone: style |= WS_POPUP; break;
    case TFormBorderStyle::bsSingle: case TFormBorderStyle::bsToolWindow: style |= WS_CAPTION | WS_SYSMENU | WS_BORDER; break;
    case TFormBorderStyle::bsDialog: style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME; break;
    default: style |= WS_OVERLAPPEDWINDOW; break;
  }
  return style;
}

// The layered style follows alphaBlend_, so a handle made after SetAlphaBlend(true) already has
// it; SetAlphaBlend changes it on an existing handle.
DWORD TCustomForm::WindowExStyle() const {
  DWORD ex = 0;
  if (BorderStyle == TFormBorderStyle::bsDialog) ex |= WS_EX_DLGMODALFRAME;
  if (alphaBlend_) ex |= WS_EX_LAYERED;
  return ex;
}

// Minimums apply first, then maximums, each only when above zero, so a maximum below the minimum
// wins: MinWidth 200, MaxWidth 150 and width 100 give 200, then 150.
void TCustomForm::SetBounds(int left, int top, int width, int height) {
  if (Constraints.MinWidth > 0) width = std::max(width, Constraints.MinWidth);
  if (Constraints.MinHeight > 0) height = std::max(height, Constraints.MinHeight);
  if (Constraints.MaxWidth > 0) width = std::min(width, Constraints.MaxWidth);
  if (Constraints.MaxHeight > 0) height = std::min(height, Constraints.MaxHeight);
  TWinControl::SetBounds(left, top, width, height);
}

// Before the handle exists the inherited rectangle is used; otherwise Win32's client area, with
// its origin at 0,0.
TRect TCustomForm::ClientRect() const {
  // A minimised window has no client area; its controls keep their places.
  if (!HandleAllocated() || IsIconic(const_cast<TCustomForm*>(this)->Handle())) return TWinControl::ClientRect();
  RECT r{};
  GetClientRect(const_cast<TCustomForm*>(this)->Handle(), &r);
  return Rect(0, 0, r.right, r.bottom);
}

// Placement happens once per form, at the first show; later shows keep wherever it was moved.
// Centring keeps the size: a 300x200 form on a 1024x768 screen goes to 362,284. Screen and desktop
// centring both use the whole screen, not the work area.
void TCustomForm::PlaceOnShow() {
  if (placed_) return;
  placed_ = true;
  auto centreIn = [&](TRect r) {
    SetBounds(r.Left + (r.Width() - Width()) / 2, r.Top + (r.Height() - Height()) / 2, Width(), Height());
  };
  switch (Position) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
      centreIn(Rect(0, 0, Screen->Width(), Screen->Height()));
      break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      // Owner centring takes the owning component if it is a form; if not, and always for
      // poMainFormCenter, the main form. A form that would centre on itself centres on the screen.
      TCustomForm* other = Position == TPosition::poOwnerFormCenter ? dynamic_cast<TCustomForm*>(Owner()) : nullptr;
      if (!other) other = Application->MainForm();
      if (other && other != this) centreIn(other->BoundsRect());
      else centreIn(Rect(0, 0, Screen->Width(), Screen->Height()));
      break;
    }
    default:
      break;
  }
}

// No change fires nothing. Showing places the form and calls OnShow before Visible changes, and
// hiding calls OnHide first too, so both handlers still see the old value.
void TCustomForm::SetVisible(bool visible) {
  if (Visible() == visible) return;
  if (visible) {
    PlaceOnShow();
    if (OnShow) OnShow(this);
  } else if (OnHide) {
    OnHide(this);
  }
  TControl::SetVisible(visible);
  // Without a handle only the Visible flag records the state; the window follows when it exists.
  if (HandleAllocated()) ShowWindow(Handle(), visible ? SW_SHOW : SW_HIDE);
}

// Active means this form's window is the thread's active window, not only that something in it has
// the focus.
bool TCustomForm::Active() const { return HandleAllocated() && GetActiveWindow() == const_cast<TCustomForm*>(this)->Handle(); }

// Runs on activation: the remembered active control gets the focus back if it still can take it,
// else the first tab stop in tab order, and with none the form's own window.
void TCustomForm::Activated() {
  // The active control takes the focus back, or the first one in tab order.
  if (activeControl_ && activeControl_->CanFocus()) {
    ::SetFocus(activeControl_->Handle());
  } else if (!SelectNext(nullptr, true, true)) {
    ::SetFocus(Handle());
  }
}

// The field always changes, but the focus moves only while the form is active, so on an inactive
// form the choice takes effect at the next activation through Activated.
void TCustomForm::SetActiveControl(TWinControl* control) {
  activeControl_ = control;
  if (control && Active() && control->CanFocus() && !control->Focused()) ::SetFocus(control->Handle());
}

namespace {
// Depth first: each control is followed by its own tab list before its next sibling, so a panel's
// children come between the panel and the control after it.
void CollectTabOrder(const TWinControl* parent, std::vector<TWinControl*>& out) {
  for (TWinControl* c : parent->TabList()) {
    out.push_back(c);
    CollectTabOrder(c, out);
  }
}
}  // namespace

// Walks the order cyclically from current, forward or backward, at most once round. With current
// absent the start is -1 forward or n backward, so the first step lands on index 0 or n-1. Order
// c,a,b with b no tab stop, from a forward: b is skipped, then c wraps round and is chosen.
// Meeting current again stops the search, so current is never chosen; false means no other control
// could take the focus.
bool TCustomForm::SelectNext(TWinControl* current, bool forward, bool checkTabStop) {
  std::vector<TWinControl*> order;
  CollectTabOrder(this, order);
  if (order.empty()) return false;
  const int n = static_cast<int>(order.size());
  auto it = std::find(order.begin(), order.end(), current);
  int start = it == order.end() ? (forward ? -1 : n) : static_cast<int>(it - order.begin());
  for (int step = 1; step <= n; ++step) {
    // The double modulo keeps negative values in 0..n-1: start 0 going back one with n 3 gives (-1
    // % 3 + 3) % 3 = 2.
    int i = ((start + (forward ? step : -step)) % n + n) % n;
    TWinControl* c = order[static_cast<size_t>(i)];
    if (c == current) break;
    if ((!checkTabStop || c->TabStop) && c->CanFocus()) {
      SetActiveControl(c);
      if (!Active()) activeControl_ = c;
      return true;
    }
  }
  return false;
}

// Records the newly focused control and sends CM_FOCUSCHANGED carrying it to every control of the
// form, windowed or not, in depth-first child order. The whole list is built before any message
// goes out.
void TCustomForm::FocusControlChanged(TWinControl* control) {
  activeControl_ = control;
  // Every control of the form hears of it, depth first in child order.
  std::vector<TControl*> all;
  std::vector<const TWinControl*> stack{this};
  std::function<void(const TWinControl*)> collect = [&](const TWinControl* w) {
    for (int i = 0; i < w->ControlCount(); ++i) {
      TControl* c = w->Controls(i);
      all.push_back(c);
      if (c->IsWindowed()) collect(static_cast<TWinControl*>(c));
    }
  };
  collect(this);
  for (TControl* c : all) c->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
}

namespace {
// Offers each control, then a windowed control's descendants, depth first in child order; the
// first offer that returns true ends the walk with true.
template <class F>
bool Broadcast(const TWinControl* w, F&& offer) {
  for (int i = 0; i < w->ControlCount(); ++i) {
    TControl* c = w->Controls(i);
    if (offer(c)) return true;
    if (c->IsWindowed() && Broadcast(static_cast<TWinControl*>(c), offer)) return true;
  }
  return false;
}
}  // namespace

// A control takes a dialog key by answering CM_DIALOGKEY with non-zero; controls after it are not
// asked.
bool TCustomForm::BroadcastDialogKey(WORD key, TShiftState shift) {
  return Broadcast(this, [&](TControl* c) { return c->Perform(CM_DIALOGKEY, key, static_cast<LPARAM>(shift)) != 0; });
}

// The character goes as an unsigned byte, so characters above 127 are not sign-extended in the
// message.
bool TCustomForm::BroadcastDialogChar(char ch) {
  return Broadcast(this, [&](TControl* c) {
    return c->Perform(CM_DIALOGCHAR, static_cast<uint8_t>(ch), 0) != 0;
  });
}

// The key is passed by reference: the handler may change it, for instance to 0 so that it goes no
// further.
void TCustomForm::DoKeyDownPreview(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

// Tab moves the focus; any other dialog key goes to the controls.
bool TCustomForm::DialogKey(WORD key, TShiftState shift) {
  // Tab without Ctrl or Alt is always consumed, even when no other control can take the focus;
  // Shift reverses the direction.
  if (key == VK_TAB && !(shift & (ssCtrl | ssAlt))) {
    SelectNext(activeControl_, !(shift & ssShift), true);
    return true;
  }
  return BroadcastDialogKey(key, shift);
}

// A modal form only sets mrCancel, and ShowModal's loop then asks OnClose and hides it. Otherwise
// OnClose may change the default caHide: caNone keeps the form, the main form ends the application
// whatever the action, caMinimize minimises, and caFree hides and posts CM_RELEASE, so the delete
// happens later in WndProc, after the current message.
void TCustomForm::Close() {
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else if (action == TCloseAction::caHide) {
    Hide();
  } else if (action == TCloseAction::caMinimize) {
    ShowWindow(Handle(), SW_MINIMIZE);
  } else {
    Hide();
    PostMessageA(Handle(), CM_RELEASE, 0, 0);
  }
}

// A form already shown or already in its loop gets mrNone at once. A mouse capture is cancelled
// first, so no drag stays bound to a window that is about to lose input.
int TCustomForm::ShowModal() {
  if (Visible() || modal_) return mrNone;
  if (HWND capture = GetCapture()) SendMessageA(capture, WM_CANCELMODE, 0, 0);
  ReleaseCapture();
  // The window active before the loop is shown again afterwards and is the first choice of owner.
  HWND previous = GetActiveWindow();
  // Owned by the form it was opened from, which a real display then keeps
  // below it: the active one, or the topmost one that takes input (the
  // application may have lost the activation to another program).
  HWND opener = previous;
  // Only when no window is active: walks the z-order from the top and takes the first form window,
  // other than this one, that is visible and enabled.
  for (HWND h = GetWindow(Handle(), GW_HWNDFIRST); !opener && h; h = GetWindow(h, GW_HWNDNEXT)) {
    const auto& forms = Screen->Forms();
    const bool form =
        std::any_of(forms.begin(), forms.end(), [&](TCustomForm* f) { return f->HandleAllocated() && f->Handle() == h; });
    if (form && h != Handle() && IsWindowVisible(h) && IsWindowEnabled(h)) opener = h;
  }
  // The other forms take no input while this one is shown.
  std::vector<TCustomForm*> disabled;
  // Only forms enabled now are disabled and listed, so a form already disabled stays disabled
  // afterwards.
  for (TCustomForm* f : Screen->Forms()) {
    if (f != this && f->Visible() && f->Enabled() && f->HandleAllocated()) {
      EnableWindow(f->Handle(), FALSE);
      disabled.push_back(f);
    }
  }
  if (opener && opener != Handle()) {
    // On a top-level window GWLP_HWNDPARENT sets the owner, which GetWindow with GW_OWNER then
    // reports.
    SetWindowLongPtrA(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(opener));
  }
  modal_ = true;
  modalResult_ = mrNone;
  Show();
  // Each turn handles one message or waits for one. A result set meanwhile, by a handler or by
  // Close, is put to OnClose; caNone resets it to mrNone and the loop goes on. WM_QUIT ends the
  // loop with mrCancel without asking OnClose.
  while (modalResult_ == mrNone) {
    Application->HandleMessage();
    if (Application->Terminated()) {
      modalResult_ = mrCancel;
      break;
    }
    if (modalResult_ != mrNone) {
      TCloseAction action = TCloseAction::caHide;
      if (OnClose) OnClose(this, action);
      if (action == TCloseAction::caNone) modalResult_ = mrNone;
    }
  }
  modal_ = false;
  // A form freed during the loop has left Screen's list and is skipped, so a freed form's handle
  // is never re-enabled.
  for (TCustomForm* f : disabled) {
    if (std::find(Screen->Forms().begin(), Screen->Forms().end(), f) != Screen->Forms().end()) {
      EnableWindow(f->Handle(), TRUE);
    }
  }
  // modal_ is already false, so Hide goes the ordinary way; the previous window is shown again but
  // not activated.
  Hide();
  if (previous && IsWindow(previous)) ShowWindow(previous, SW_SHOW);
  return modalResult_;
}

// The flag is kept without a handle and applied when the handle is made. The opacity is set only
// when turning on: at 51 the form lets through 204/255 of what lies behind it.
void TCustomForm::SetAlphaBlend(bool on) {
  alphaBlend_ = on;
  if (!HandleAllocated()) return;
  LONG_PTR ex = GetWindowLongPtrA(Handle(), GWL_EXSTYLE);
  SetWindowLongPtrA(Handle(), GWL_EXSTYLE, on ? (ex | WS_EX_LAYERED) : (ex & ~static_cast<LONG_PTR>(WS_EX_LAYERED)));
  if (on) SetLayeredWindowAttributes(Handle(), 0, alphaValue_, LWA_ALPHA);
}

void TCustomForm::SetAlphaBlendValue(BYTE value) {
  alphaValue_ = value;
  if (alphaBlend_ && HandleAllocated()) SetLayeredWindowAttributes(Handle(), 0, value, LWA_ALPHA);
}

void TCustomForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TCustomForm::EraseBackground(TCanvas& canvas) { TWinControl::EraseBackground(canvas); }

// The canvas borrows the device context only for this call: OnPaint draws first, then the graphic
// controls over it, and the context is detached so the canvas never keeps one that Win32 releases
// after painting.
void TCustomForm::PaintWindow(HDC dc) {
  paintCanvas_.SetHandle(dc);
  paintCanvas_.Font().Assign(Font());
  if (OnPaint) OnPaint(this);
  PaintControls(paintCanvas_);
  paintCanvas_.SetHandle(nullptr);
}

void TCustomForm::WndProc(TMessage& m) {
  switch (m.Msg) {
    // Any activation restores the focus through Activated; deactivation is dropped here without
    // reaching the inherited procedure.
    case WM_ACTIVATE:
      if (LOWORD(m.WParam) != WA_INACTIVE) Activated();
      return;
    // The check against this keeps the form from focusing its own handle again, which would bring
    // another WM_SETFOCUS to it.
    case WM_SETFOCUS:
      // The form itself focused: pass it on to its active control.
      if (activeControl_ && activeControl_ != this && activeControl_->CanFocus()) {
        ::SetFocus(activeControl_->Handle());
        return;
      }
      TWinControl::WndProc(m);
      return;
    // Closing goes through Close so OnClose and the modal path apply; the inherited procedure,
    // which could destroy the window, is not called.
    case WM_CLOSE:
      Close();
      return;
    // A minimise skips realigning because ClientRect then reports the inherited bounds instead of
    // an empty client area.
    case WM_SIZE:
      // The frame may have changed the client area without the window's size.
      if (m.WParam != SIZE_MINIMIZED) AlignControls();
      TWinControl::WndProc(m);
      // The window manager may minimise or restore the main form itself. A
      // size change of the iconic window (MoveWindow, SetWindowPos) also
      // says SIZE_RESTORED: only a window no longer iconic was restored.
      if (Application->MainForm() == this) {
        if (m.WParam == SIZE_MINIMIZED) {
          Application->MainFormMinimized();
        } else if (!IsIconic(Handle())) {
          Application->MainFormRestored();
        }
      }
      return;
    case WM_NCLBUTTONDOWN:
      // A left press on the caption is followed by DragByCaption's own loop instead of the
      // system's move loop; the message carries screen coordinates.
      if (static_cast<LRESULT>(m.WParam) == HTCAPTION && HandleAllocated()) {
        DragByCaption(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
        return;
      }
      TWinControl::WndProc(m);
      return;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command, so they are masked off before
      // comparing.
      switch (m.WParam & 0xFFF0) {
        // The main form minimises and restores the whole application.
        case SC_MINIMIZE:
          if (Application->MainForm() == this) {
            Application->Minimize();
          } else {
            SetWindowState(TWindowState::wsMinimized);
          }
          return;
        case SC_MAXIMIZE: SetWindowState(TWindowState::wsMaximized); return;
        case SC_RESTORE:
          if (Application->MainForm() == this && Application->Minimized()) {
            Application->Restore();
          } else {
            SetWindowState(TWindowState::wsNormal);
          }
          return;
        case SC_CLOSE: Close(); return;
        default: TWinControl::WndProc(m); return;
      }
    // The form deletes itself on its posted release; nothing after the delete may touch a member.
    case CM_RELEASE:
      delete this;
      return;
    default:
      TWinControl::WndProc(m);
  }
}

// Follows the mouse until the button is released (Escape puts the form
// back), as a caption drag does.
void TCustomForm::DragByCaption(int screenX, int screenY) {
  // Each position is the start bounds plus the cursor's offset from the press: pressing at 110,105
  // and moving to 130,120 puts a form from 100,100 at 120,115. The size never changes. Other
  // messages are dispatched normally, and losing the capture to another window ends the drag.
  const TRect start = BoundsRect();
  SetCapture(Handle());
  for (;;) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    // WM_QUIT is posted again so the outer loop still sees it and ends.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      // The message's own cursor position: the window moves under it.
      SetBounds(start.Left + msg.pt.x - screenX, start.Top + msg.pt.y - screenY, start.Width(), start.Height());
      if (msg.message == WM_LBUTTONUP) break;
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      SetBounds(start.Left, start.Top, start.Width(), start.Height());
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    if (GetCapture() != Handle()) break;
  }
  if (GetCapture() == Handle()) ReleaseCapture();
}

// An iconic window reads as minimised; otherwise a stored minimised state reads as normal, since
// the window was restored without this form's SetWindowState.
TWindowState TCustomForm::WindowState() const {
  if (HandleAllocated() && IsIconic(const_cast<TCustomForm*>(this)->Handle())) return TWindowState::wsMinimized;
  return windowState_ == TWindowState::wsMinimized ? TWindowState::wsNormal : windowState_;
}

// Minimising only records the state and shows the window minimised, keeping normalBounds_.
// Maximising saves the bounds unless already maximised and fills the work area; returning to
// normal from maximised puts the saved bounds back, from any other state keeps the current ones.
void TCustomForm::SetWindowState(TWindowState state) {
  const TWindowState was = windowState_;
  if (state == TWindowState::wsMinimized) {
    windowState_ = state;
    if (HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
    return;
  }
  if (HandleAllocated() && IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
  if (state == TWindowState::wsMaximized) {
    if (was != TWindowState::wsMaximized) normalBounds_ = BoundsRect();
    windowState_ = state;
    const TRect work = Screen->WorkAreaRect();
    SetBounds(work.Left, work.Top, work.Width(), work.Height());
  } else {
    windowState_ = state;
    if (was == TWindowState::wsMaximized) {
      SetBounds(normalBounds_.Left, normalBounds_.Top, normalBounds_.Width(), normalBounds_.Height());
    }
  }
}

// The box lives on the stack and its label is owned by it, so both go when the modal loop returns.
// Enter, Escape or Space set mrOk through the key preview. The box is the label plus 12 pixels
// each side and 36 in height, at least 120 wide.
void ShowMessage(const std::string& text) {
  TForm box(Application);
  box.BorderStyle = TFormBorderStyle::bsDialog;
  box.Position = TPosition::poScreenCenter;
  box.SetCaption(Application->Title);
  auto* label = new TLabel(&box);
  label->SetParent(&box);
  label->SetLeft(12);
  label->SetTop(12);
  label->SetCaption(text);
  box.SetBounds(0, 0, std::max(label->Width() + 24, 120), label->Height() + 36);
  box.KeyPreview = true;
  box.OnKeyDown = [&box](TObject*, WORD& key, TShiftState) {
    if (key == VK_RETURN || key == VK_ESCAPE || key == VK_SPACE) box.SetModalResult(mrOk);
  };
  box.ShowModal();
}

// ---- TApplication ----------------------------------------------------------------

void TApplication::Terminate() { PostQuitMessage(0); }

// Changing the main form drops any minimise state kept for the previous one. Its window gets
// WS_EX_APPWINDOW so it owns the taskbar entry, but only if a handle exists already.
void TApplication::SetMainForm(TCustomForm* form) {
  mainForm_ = form;
  minimized_ = false;
  hiddenByMinimize_.clear();
  activeBeforeMinimize_ = restoredActive_ = nullptr;
  if (form && form->HandleAllocated()) {
    const LONG_PTR ex = GetWindowLongPtrA(form->Handle(), GWL_EXSTYLE);
    SetWindowLongPtrA(form->Handle(), GWL_EXSTYLE, ex | static_cast<LONG_PTR>(WS_EX_APPWINDOW));
  }
}

// Does nothing when already minimised. The other forms are hidden before the window is minimised;
// the WM_SIZE of that minimise calls MainFormMinimized again, which returns at once. mainForm_ is
// tested again because OnMinimize may free the main form, whose destructor clears it.
void TApplication::Minimize() {
  if (!mainForm_ || !mainForm_->HandleAllocated() || minimized_) return;
  MainFormMinimized();
  if (mainForm_ && !IsIconic(mainForm_->Handle())) ShowWindow(mainForm_->Handle(), SW_MINIMIZE);
}

// A window that is not iconic only has the application state restored. Otherwise SW_RESTORE sends
// the WM_SIZE that runs MainFormRestored, which stores the window to activate in restoredActive_;
// it is read once here and cleared.
void TApplication::Restore() {
  if (!mainForm_ || !mainForm_->HandleAllocated()) return;
  if (!IsIconic(mainForm_->Handle())) {
    MainFormRestored();
    return;
  }
  // Its size message brings the others back; the restore then activates
  // the main form, so the window that was active is activated again.
  ShowWindow(mainForm_->Handle(), SW_RESTORE);
  HWND active = std::exchange(restoredActive_, nullptr);
  if (active && IsWindow(active) && IsWindowVisible(active)) SetActiveWindow(active);
}

// The list is complete before any message goes out. The loop walks a copy and rechecks the live
// list around the message, because a WM_SHOWWINDOW handler may free a form, whose destructor
// erases it from hiddenByMinimize_. SetWindowPos hides without touching Visible.
void TApplication::MainFormMinimized() {
  if (minimized_) return;
  minimized_ = true;
  activeBeforeMinimize_ = GetActiveWindow();
  restoredActive_ = nullptr;
  // As owned windows go with their owner: told first, then hidden without
  // a second notice; their Visible stays as it was.
  hiddenByMinimize_.clear();
  for (TCustomForm* f : Screen->Forms()) {
    if (f != mainForm_ && f->HandleAllocated() && IsWindowVisible(f->Handle())) hiddenByMinimize_.push_back(f);
  }
  for (TCustomForm* f : std::vector<TCustomForm*>(hiddenByMinimize_)) {
    if (std::find(hiddenByMinimize_.begin(), hiddenByMinimize_.end(), f) == hiddenByMinimize_.end()) continue;
    SendMessageA(f->Handle(), WM_SHOWWINDOW, FALSE, SW_PARENTCLOSING);
    if (std::find(hiddenByMinimize_.begin(), hiddenByMinimize_.end(), f) == hiddenByMinimize_.end()) continue;
    SetWindowPos(f->Handle(), nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (OnMinimize) OnMinimize(this);
}

// The list is taken and emptied first, so a minimise started by a handler begins from an empty
// one. The Screen check repeats after WM_SHOWWINDOW, whose handler may free the form.
void TApplication::MainFormRestored() {
  if (!minimized_) return;
  minimized_ = false;
  const std::vector<TCustomForm*> hidden = std::exchange(hiddenByMinimize_, {});
  // Forms freed meanwhile left the list; forms hidden meanwhile stay hidden.
  for (TCustomForm* f : hidden) {
    if (std::find(Screen->Forms().begin(), Screen->Forms().end(), f) == Screen->Forms().end()) continue;
    if (!f->Visible()) continue;
    SendMessageA(f->Handle(), WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
    if (std::find(Screen->Forms().begin(), Screen->Forms().end(), f) == Screen->Forms().end()) continue;
    SetWindowPos(f->Handle(), nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  // A modal dialog that was active is active again, above its main form.
  HWND active = std::exchange(activeBeforeMinimize_, nullptr);
  // Falls back to the main form when the saved window is gone or hidden. restoredActive_ keeps the
  // choice so that Restore activates it again after SW_RESTORE itself has activated the main form.
  if (!active || !IsWindow(active) || !IsWindowVisible(active)) active = mainForm_ ? mainForm_->Handle() : nullptr;
  if (active) SetActiveWindow(active);
  restoredActive_ = active;
  if (OnRestore) OnRestore(this);
}

bool TApplication::Active() const { return GetActiveWindow() != nullptr; }

// Forgets the main form when it is removed; freeing a form also clears it through the form's
// destructor.
void TApplication::Notification(TComponent* c, TOperation op) {
  if (op == TOperation::opRemove && c == mainForm_) mainForm_ = nullptr;
}

// Drops pointers to a destroyed control so mouse tracking and capture lookups never return it.
void TApplication::ControlDestroyed(TControl* c) {
  if (mouseControl_ == c) mouseControl_ = nullptr;
  if (captureControl_ == c) captureControl_ = nullptr;
}

// The captured graphic control counts only while its parent window holds the Win32 capture; after
// the capture moves, nullptr is returned though the field is kept.
TControl* TApplication::CaptureControl(TWinControl* window) const {
  if (!captureControl_ || captureControl_->Parent() != window || !window->HandleAllocated() ||
      GetCapture() != window->Handle()) {
    return nullptr;
  }
  return captureControl_;
}

// Handles at most one message: false means the queue was empty, true that one was taken. WM_QUIT
// only sets terminated_ and goes no further. The mouse control is recomputed only after mouse
// messages, the cursor after every message.
bool TApplication::ProcessMessage() {
  // Requests of worker threads first (they posted a message to wake us).
  TThread::CheckSynchronize();
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (msg.message == WM_QUIT) {
    terminated_ = true;
    return true;
  }
  bool handled = false;
  // A hook may free events objects: walk a copy, skipping those gone.
  const std::vector<TApplicationEvents*> hooks = hooks_;
  for (TApplicationEvents* e : hooks) {
    if (std::find(hooks_.begin(), hooks_.end(), e) == hooks_.end() || !e->OnMessage) continue;
    e->OnMessage(msg, handled);
    if (handled) break;
  }
  if (!handled) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) UpdateMouseControl();
  // The shape a real display shows: the screen's cursor while one is set,
  // else that of the control under the mouse.
  TCursor shape = Screen->Cursor;
  if (shape == crDefault && mouseControl_) shape = mouseControl_->Cursor();
  ::SetCursor(Screen->Cursors(shape));
  return true;
}

void TApplication::HookMessages(TApplicationEvents* events) { hooks_.push_back(events); }

void TApplication::UnhookMessages(TApplicationEvents* events) { std::erase(hooks_, events); }

// Drains the queue without waiting; WM_QUIT sets the terminated flag but does not stop the
// draining.
void TApplication::ProcessMessages() {
  while (ProcessMessage()) {
  }
}

// With nothing queued, updates the control under the mouse and then blocks in WaitMessage until
// something arrives.
void TApplication::HandleMessage() {
  if (!ProcessMessage()) {
    UpdateMouseControl();
    WaitMessage();
  }
}

// Loops until WM_QUIT has been taken; Terminate only posts it, so the loop ends when it reaches
// the front of the queue.
void TApplication::Run() {
  if (mainForm_) mainForm_->Show();
  while (!terminated_) HandleMessage();
}

// x and y are signed 16-bit halves of the DWORD; GET_X_LPARAM and GET_Y_LPARAM keep negative
// coordinates negative.
void TApplication::UpdateMouseControl() {
  // Where the mouse was for the message just handled.
  DWORD pos = GetMessagePos();
  POINT p{GET_X_LPARAM(static_cast<LPARAM>(static_cast<int32_t>(pos))), GET_Y_LPARAM(static_cast<LPARAM>(static_cast<int32_t>(pos)))};
  TControl* now = nullptr;
  // The window under the point, or an enabled graphic control inside it; a disabled graphic
  // control leaves its parent window as the mouse control.
  if (TWinControl* w = TWinControl::FromHandle(WindowFromPoint(p))) {
    now = w;
    TPoint local = w->ScreenToClient({p.x, p.y});
    if (TControl* g = w->ControlAtPos(local); g && g->Enabled()) now = g;
  }
  if (now == mouseControl_) return;
  TControl* old = mouseControl_;
  mouseControl_ = now;
  // Leave goes before enter; enter is skipped if the leave handler changed mouseControl_
  // meanwhile.
  if (old) old->Perform(CM_MOUSELEAVE);
  if (now && mouseControl_ == now) now->Perform(CM_MOUSEENTER);
}

// Clears the main form, minimise state, events, termination, tracked controls and title; message
// hooks are kept.
void TApplication::Reset() {
  mainForm_ = nullptr;
  minimized_ = false;
  hiddenByMinimize_.clear();
  activeBeforeMinimize_ = restoredActive_ = nullptr;
  OnMinimize = nullptr;
  OnRestore = nullptr;
  terminated_ = false;
  mouseControl_ = nullptr;
  captureControl_ = nullptr;
  Title.clear();
}

// ---- TScreen ------------------------------------------------------------------------

int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

// The work area leaves out what the system reserves, such as the taskbar; a maximised form fills
// it.
TRect TScreen::WorkAreaRect() const {
  RECT r{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
  return Rect(r.left, r.top, r.right, r.bottom);
}

// Only the hand and hourglass are distinct; every other value, crDefault included, gives one and
// the same system cursor.
HCURSOR TScreen::Cursors(TCursor cursor) const {
  switch (cursor) {
    case crHandPoint: return LoadCursorA(nullptr, MAKEINTRESOURCEA(32649));
    case crHourGlass: return LoadCursorA(nullptr, MAKEINTRESOURCEA(32514));
    default: return LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
  }
}

// The form whose window is active, or nullptr when the active window is no listed form.
TCustomForm* TScreen::ActiveForm() const {
  HWND active = GetActiveWindow();
  for (TCustomForm* f : forms_) {
    if (f->HandleAllocated() && const_cast<TCustomForm*>(f)->Handle() == active) return f;
  }
  return nullptr;
}

}  // namespace forms
