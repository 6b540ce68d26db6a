// Marks the time a native dialog holds the UI thread (see native_dialog_open); the dialog code of
// each system opens one around every dialog and message box it runs.
#pragma once

namespace ondarine::platform {

struct NativeDialogScope {
  NativeDialogScope();
  ~NativeDialogScope();
  NativeDialogScope(const NativeDialogScope&) = delete;
  NativeDialogScope& operator=(const NativeDialogScope&) = delete;
};

}  // namespace ondarine::platform
