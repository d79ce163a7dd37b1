// Our declarations of the part of the WebView2 binary interface the host uses. Every interface
// lists its methods in the runtime's vtable order; methods we never call keep their slot as a
// placeholder named after the method. Bodies default to E_NOTIMPL so the test runtime only
// overrides what it acts on; the slot order is what binds, not the bodies.
#pragma once

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace corvanel::webview2 {

// The add_ methods write this through an out-pointer, 8 bytes at a time. The matching remove_
// methods are placeholders here, so a token cannot be used to unregister until its remove_ slot
// gets a real signature.
struct EventToken {
  std::int64_t value = 0;
};

// Member order is memory order, alpha first: Color{255, 16, 32, 48} is opaque with red 16, green
// 32 and blue 48. Reordering the fields would keep the size and silently swap channels.
struct Color {
  BYTE a, r, g, b;
};

// Enumerations as 32-bit values, with only the members we read or pass.
enum KeyEventKind : std::int32_t {
  // A key pressed while Alt is held arrives as a system key, as with WM_SYSKEYDOWN, so code that
  // acts on presses has to accept both 0 and 2.
  KEY_EVENT_KEY_DOWN = 0,
  KEY_EVENT_KEY_UP = 1,
  KEY_EVENT_SYSTEM_KEY_DOWN = 2,
  KEY_EVENT_SYSTEM_KEY_UP = 3,
};
// Passed by value to AddWebResourceRequestedFilter; this member leaves the filter to select by URI
// alone.
enum WebResourceContext : std::int32_t { WEB_RESOURCE_CONTEXT_ALL = 0 };
// Passed to the controller's MoveFocus. NEXT and PREVIOUS are for focus that arrives by Tab or
// Shift+Tab, PROGRAMMATIC for focus set by the host itself.
enum MoveFocusReason : std::int32_t {
  MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  MOVE_FOCUS_REASON_NEXT = 1,
  MOVE_FOCUS_REASON_PREVIOUS = 2,
};
// The runtime may report kinds beyond these three. With a fixed underlying type such a number is
// still a valid value of the enum, so code that switches on it needs a default path.
enum ProcessFailedKind : std::int32_t {
  PROCESS_FAILED_BROWSER_EXITED = 0,
  PROCESS_FAILED_RENDER_EXITED = 1,
  PROCESS_FAILED_RENDER_UNRESPONSIVE = 2,
};

// No signature below takes this yet, since get_PhysicalKeyStatus is a placeholder. The flags are
// 4-byte BOOLs; turning them into bool would shrink the struct below the 24 bytes asserted at the
// end.
struct PhysicalKeyStatus {
  UINT32 repeat_count;
  UINT32 scan_code;
  BOOL is_extended_key;
  BOOL is_menu_key_down;
  BOOL was_key_down;
  BOOL is_key_released;
};

// Default bodies ignore their parameters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Every interface numbers its own slots so the asserts at the end can pin each method we use to
// its index in the runtime's vtable (0-2 are IUnknown's); a slot added, dropped or moved by a later
// edit then fails the build instead of calling the wrong method on a user's machine.
#define CV_WV2_BEGIN(inherited) \
  static constexpr int cv_first_ = __COUNTER__; \
  static constexpr int cv_inherited_ = (inherited);
// __COUNTER__ grows by one at each use, so its distance from cv_first_ counts the members declared
// since CV_WV2_BEGIN. With 3 inherited slots and cv_first_ at 100, the first member draws 101 and
// gets 3 + 101 - 100 - 1 = 3, the next gets 4. Any other use of __COUNTER__ between BEGIN and END
// would shift the numbers that follow.
#define CV_WV2_INDEX(name) static constexpr int slot_##name = cv_inherited_ + __COUNTER__ - cv_first_ - 1;
// Draws one more number to get the total including inherited slots, which is also the index where
// a derived interface starts. It must come after the last member: with 3 inherited and 2 own
// methods it yields 5.
#define CV_WV2_END static constexpr int cv_slots_ = cv_inherited_ + __COUNTER__ - cv_first_ - 1;
// Only the position of a placeholder is right, not its parameter list. Before calling one on a
// runtime object, change it to CV_WV2_METHOD with the real parameters; otherwise the call would
// pass no arguments.
#define CV_WV2_SLOT(name) \
  CV_WV2_INDEX(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }
// For methods with their true signature. Those that really take no arguments, such as Reload and
// Close, use it with the name alone; the expansion equals a placeholder's, but the macro marks
// them as callable.
#define CV_WV2_METHOD(name, ...) \
  CV_WV2_INDEX(name) \
  virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) { return E_NOTIMPL; }
// Pure, so an implementing class that leaves one out cannot be instantiated, where a default body
// would let the gap through as E_NOTIMPL at run time.
#define CV_WV2_ABSTRACT(name, ...) \
  CV_WV2_INDEX(name) \
  virtual HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) = 0;

// Declared ahead because handlers and event arguments take pointers to some of these before their
// definitions; a pointer needs no complete type.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// ---- Completion and event handlers (we implement these) ---------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // ComObject::QueryInterface compares the requested id with this constant and ComPtr::query
  // passes it on. A wrong digit still compiles but ends in E_NOINTERFACE at run time, and no
  // assert below covers the ids.
  static constexpr IID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // Invoke takes slot 3, right after IUnknown. Callback marks its own Invoke as override, so the
  // argument types given to make_callback must match this list exactly or the build fails.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Environment* created) = 0;
};
// By COM convention the created controller is lent for the call. To keep it, the handler takes a
// reference of its own, as ComPtr::share does; adopt would release one it never owned.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr IID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, ICoreWebView2Controller* created) = 0;
};
// The result string belongs to the runtime and must be copied if it is needed after Invoke
// returns. It is not one for take_co_string, which would free it.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr IID iid{0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result_json) = 0;
};
// The id names the registered script. The method that would take it back,
// RemoveScriptToExecuteOnDocumentCreated, is a placeholder in ICoreWebView2.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr IID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR id) = 0;
};

// ---- Event arguments (the runtime implements these) -------------------------------------

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // The string from get_Uri is allocated for the caller, who frees it; take_co_string does both
  // the copy and the free.
  static constexpr IID iid{0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  // The first member takes slot 3. get_IsRedirected, get_RequestHeaders and get_Cancel hold 5 to
  // 7, which puts put_Cancel at 8.
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_Uri, LPWSTR* uri)
  CV_WV2_METHOD(get_IsUserInitiated, BOOL* user_initiated)
  CV_WV2_SLOT(get_IsRedirected)
  CV_WV2_SLOT(get_RequestHeaders)
  CV_WV2_SLOT(get_Cancel)
  CV_WV2_METHOD(put_Cancel, BOOL cancel)
  CV_WV2_SLOT(get_NavigationId)
  CV_WV2_END
};

// Here put_Handled comes before get_Handled, at slots 6 and 7, the reverse of the get-then-put
// order in the other argument interfaces. Sorting the pair to match them would make a call to
// put_Handled land on the getter.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr IID iid{0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_Uri, LPWSTR* uri)
  CV_WV2_SLOT(put_NewWindow)
  CV_WV2_SLOT(get_NewWindow)
  CV_WV2_METHOD(put_Handled, BOOL handled)
  CV_WV2_SLOT(get_Handled)
  CV_WV2_METHOD(get_IsUserInitiated, BOOL* user_initiated)
  CV_WV2_SLOT(GetDeferral)
  CV_WV2_SLOT(get_WindowFeatures)
  CV_WV2_END
};

// The message is read in its JSON form at slot 4, so a page's string arrives as JSON text with its
// quotes. The caller frees the returned string.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr IID iid{0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  CV_WV2_BEGIN(3)
  CV_WV2_SLOT(get_Source)
  CV_WV2_METHOD(get_WebMessageAsJson, LPWSTR* json)
  CV_WV2_SLOT(TryGetWebMessageAsString)
  CV_WV2_END
};

// get_VirtualKey gives a Win32 virtual key code without modifier state. The three placeholders
// between it and put_Handled keep the latter at slot 8.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  static constexpr IID iid{0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_KeyEventKind, KeyEventKind* kind)
  CV_WV2_METHOD(get_VirtualKey, UINT* key)
  CV_WV2_SLOT(get_KeyEventLParam)
  CV_WV2_SLOT(get_PhysicalKeyStatus)
  CV_WV2_SLOT(get_Handled)
  CV_WV2_METHOD(put_Handled, BOOL handled)
  CV_WV2_END
};

// One method is enough: the kind is written as a 32-bit value through the out-pointer, which is
// why the enum's size is asserted below.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  static constexpr IID iid{0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_ProcessFailedKind, ProcessFailedKind* kind)
  CV_WV2_END
};

// Only the URI is readable through this declaration; method, content and headers would need real
// signatures first.
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr IID iid{0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_Uri, LPWSTR* uri)
  CV_WV2_SLOT(put_Uri)
  CV_WV2_SLOT(get_Method)
  CV_WV2_SLOT(put_Method)
  CV_WV2_SLOT(get_Content)
  CV_WV2_SLOT(put_Content)
  CV_WV2_SLOT(get_Headers)
  CV_WV2_END
};

// get_Request returns a reference the caller must release, which ComPtr::put is made to receive.
// The response to hand to put_Response comes from the environment's CreateWebResourceResponse.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr IID iid{0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_Request, ICoreWebView2WebResourceRequest** request)
  CV_WV2_SLOT(get_Response)
  CV_WV2_METHOD(put_Response, ICoreWebView2WebResourceResponse* response)
  CV_WV2_SLOT(GetDeferral)
  CV_WV2_SLOT(get_ResourceContext)
  CV_WV2_END
};

// Only passed back to the runtime; never called.
struct ICoreWebView2WebResourceResponse : IUnknown {
  // No slots are declared, because holding and releasing the object needs only IUnknown's three.
  // Its own methods exist in the runtime's vtable but cannot be reached through this type.
  static constexpr IID iid{0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// ---- Event handlers (we implement these) -------------------------------------------------

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // As in the other event handlers, sender and args are lent for the call; put_Cancel on args has
  // to happen before Invoke returns to affect this navigation.
  static constexpr IID iid{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
// The decision is given through put_Handled on args. GetDeferral is a placeholder, so it has to be
// made inside Invoke and cannot be postponed.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr IID iid{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
// A handler that passes the message to another thread should take the JSON text out first and hand
// over that copy, not args.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr IID iid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
// Unlike the other event handlers, the sender is the controller, since accelerator keys are
// registered there and not on the web view.
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  static constexpr IID iid{0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
// Invoke reports only that a process failed; what to do about it depends on the kind read from
// args.
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr IID iid{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
// Invoked only for requests that match a filter, so add_WebResourceRequested has no effect without
// a call to AddWebResourceRequestedFilter.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr IID iid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// ---- Settings ----------------------------------------------------------------------------

struct ICoreWebView2Settings : IUnknown {
  // Switches whose put_ method is a placeholder, such as script and web messages, stay at the
  // runtime's defaults.
  static constexpr IID iid{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  // Nine get/put pairs fill slots 3 to 20, getters on odd indices and setters on even ones, so
  // cv_slots_ is 21.
  CV_WV2_BEGIN(3)
  CV_WV2_SLOT(get_IsScriptEnabled)
  CV_WV2_SLOT(put_IsScriptEnabled)
  CV_WV2_SLOT(get_IsWebMessageEnabled)
  CV_WV2_SLOT(put_IsWebMessageEnabled)
  CV_WV2_SLOT(get_AreDefaultScriptDialogsEnabled)
  CV_WV2_SLOT(put_AreDefaultScriptDialogsEnabled)
  CV_WV2_SLOT(get_IsStatusBarEnabled)
  CV_WV2_METHOD(put_IsStatusBarEnabled, BOOL enabled)
  CV_WV2_SLOT(get_AreDevToolsEnabled)
  CV_WV2_METHOD(put_AreDevToolsEnabled, BOOL enabled)
  CV_WV2_SLOT(get_AreDefaultContextMenusEnabled)
  CV_WV2_METHOD(put_AreDefaultContextMenusEnabled, BOOL enabled)
  CV_WV2_SLOT(get_AreHostObjectsAllowed)
  CV_WV2_SLOT(put_AreHostObjectsAllowed)
  CV_WV2_SLOT(get_IsZoomControlEnabled)
  CV_WV2_METHOD(put_IsZoomControlEnabled, BOOL enabled)
  CV_WV2_SLOT(get_IsBuiltInErrorPageEnabled)
  CV_WV2_METHOD(put_IsBuiltInErrorPageEnabled, BOOL enabled)
  CV_WV2_END
};
// The host calls neither method, but both must be declared: they occupy slots 21 and 22, and
// Settings3 counts on from 23.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  static constexpr IID iid{0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  // The base name is needed here: the unqualified cv_slots_ would clash with the member of that
  // name this struct declares at its end.
  CV_WV2_BEGIN(ICoreWebView2Settings::cv_slots_)
  CV_WV2_SLOT(get_UserAgent)
  CV_WV2_SLOT(put_UserAgent)
  CV_WV2_END
};
// Has its own id, so it is obtained with ComPtr::query from the base settings. A runtime that does
// not know it leaves the pointer empty, which the caller must test before use.
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr IID iid{0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  CV_WV2_BEGIN(ICoreWebView2Settings2::cv_slots_)
  CV_WV2_SLOT(get_AreBrowserAcceleratorKeysEnabled)
  CV_WV2_METHOD(put_AreBrowserAcceleratorKeysEnabled, BOOL enabled)
  CV_WV2_END
};
// Continues at slot 25, giving the two setters 26 and 28.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  static constexpr IID iid{0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  CV_WV2_BEGIN(ICoreWebView2Settings3::cv_slots_)
  CV_WV2_SLOT(get_IsPasswordAutosaveEnabled)
  CV_WV2_METHOD(put_IsPasswordAutosaveEnabled, BOOL enabled)
  CV_WV2_SLOT(get_IsGeneralAutofillEnabled)
  CV_WV2_METHOD(put_IsGeneralAutofillEnabled, BOOL enabled)
  CV_WV2_END
};

// ---- The web view, its controller and the environment -----------------------------------

struct ICoreWebView2 : IUnknown {
  // Events are registered with a handler object and a token pointer; the runtime holds the handler
  // by reference, so the creator may drop its own ComPtr after the call.
  static constexpr IID iid{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  // The 58 entries must stay in this order even though few are called: each placeholder carries
  // the methods after it to their index.
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(get_Settings, ICoreWebView2Settings** settings)
  CV_WV2_SLOT(get_Source)
  CV_WV2_METHOD(Navigate, LPCWSTR uri)
  CV_WV2_SLOT(NavigateToString)
  CV_WV2_METHOD(add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler* handler,
                EventToken* token)
  CV_WV2_SLOT(remove_NavigationStarting)
  CV_WV2_SLOT(add_ContentLoading)
  CV_WV2_SLOT(remove_ContentLoading)
  CV_WV2_SLOT(add_SourceChanged)
  CV_WV2_SLOT(remove_SourceChanged)
  CV_WV2_SLOT(add_HistoryChanged)
  CV_WV2_SLOT(remove_HistoryChanged)
  CV_WV2_SLOT(add_NavigationCompleted)
  CV_WV2_SLOT(remove_NavigationCompleted)
  CV_WV2_SLOT(add_FrameNavigationStarting)
  CV_WV2_SLOT(remove_FrameNavigationStarting)
  CV_WV2_SLOT(add_FrameNavigationCompleted)
  CV_WV2_SLOT(remove_FrameNavigationCompleted)
  CV_WV2_SLOT(add_ScriptDialogOpening)
  CV_WV2_SLOT(remove_ScriptDialogOpening)
  CV_WV2_SLOT(add_PermissionRequested)
  CV_WV2_SLOT(remove_PermissionRequested)
  CV_WV2_METHOD(add_ProcessFailed, ICoreWebView2ProcessFailedEventHandler* handler,
                EventToken* token)
  CV_WV2_SLOT(remove_ProcessFailed)
  CV_WV2_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR script,
                ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
  CV_WV2_SLOT(RemoveScriptToExecuteOnDocumentCreated)
  CV_WV2_METHOD(ExecuteScript, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler)
  CV_WV2_SLOT(CapturePreview)
  CV_WV2_METHOD(Reload)
  CV_WV2_SLOT(PostWebMessageAsJson)
  CV_WV2_SLOT(PostWebMessageAsString)
  CV_WV2_METHOD(add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler* handler,
                EventToken* token)
  CV_WV2_SLOT(remove_WebMessageReceived)
  CV_WV2_SLOT(CallDevToolsProtocolMethod)
  CV_WV2_SLOT(get_BrowserProcessId)
  CV_WV2_SLOT(get_CanGoBack)
  CV_WV2_SLOT(get_CanGoForward)
  CV_WV2_SLOT(GoBack)
  CV_WV2_SLOT(GoForward)
  CV_WV2_SLOT(GetDevToolsProtocolEventReceiver)
  CV_WV2_SLOT(Stop)
  CV_WV2_METHOD(add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler* handler,
                EventToken* token)
  CV_WV2_SLOT(remove_NewWindowRequested)
  CV_WV2_SLOT(add_DocumentTitleChanged)
  CV_WV2_SLOT(remove_DocumentTitleChanged)
  CV_WV2_SLOT(get_DocumentTitle)
  CV_WV2_SLOT(AddHostObjectToScript)
  CV_WV2_SLOT(RemoveHostObjectFromScript)
  CV_WV2_SLOT(OpenDevToolsWindow)
  CV_WV2_SLOT(add_ContainsFullScreenElementChanged)
  CV_WV2_SLOT(remove_ContainsFullScreenElementChanged)
  CV_WV2_SLOT(get_ContainsFullScreenElement)
  CV_WV2_METHOD(add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler* handler,
                EventToken* token)
  CV_WV2_SLOT(remove_WebResourceRequested)
  CV_WV2_METHOD(AddWebResourceRequestedFilter, LPCWSTR uri, WebResourceContext context)
  CV_WV2_SLOT(RemoveWebResourceRequestedFilter)
  CV_WV2_SLOT(add_WindowCloseRequested)
  CV_WV2_SLOT(remove_WindowCloseRequested)
  CV_WV2_END
};

// Hosts the web view inside a parent window. put_Bounds takes the RECT by value and MoveFocus a
// 32-bit enum, so both need their true parameter types and not only the right slot.
struct ICoreWebView2Controller : IUnknown {
  static constexpr IID iid{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  CV_WV2_BEGIN(3)
  CV_WV2_SLOT(get_IsVisible)
  CV_WV2_METHOD(put_IsVisible, BOOL visible)
  CV_WV2_SLOT(get_Bounds)
  CV_WV2_METHOD(put_Bounds, RECT bounds)
  CV_WV2_SLOT(get_ZoomFactor)
  CV_WV2_SLOT(put_ZoomFactor)
  CV_WV2_SLOT(add_ZoomFactorChanged)
  CV_WV2_SLOT(remove_ZoomFactorChanged)
  CV_WV2_SLOT(SetBoundsAndZoomFactor)
  CV_WV2_METHOD(MoveFocus, MoveFocusReason reason)
  CV_WV2_SLOT(add_MoveFocusRequested)
  CV_WV2_SLOT(remove_MoveFocusRequested)
  CV_WV2_SLOT(add_GotFocus)
  CV_WV2_SLOT(remove_GotFocus)
  CV_WV2_SLOT(add_LostFocus)
  CV_WV2_SLOT(remove_LostFocus)
  CV_WV2_METHOD(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                EventToken* token)
  CV_WV2_SLOT(remove_AcceleratorKeyPressed)
  CV_WV2_SLOT(get_ParentWindow)
  CV_WV2_SLOT(put_ParentWindow)
  CV_WV2_METHOD(NotifyParentWindowPositionChanged)
  CV_WV2_METHOD(Close)
  CV_WV2_METHOD(get_CoreWebView2, ICoreWebView2** web_view)
  CV_WV2_END
};
// Starts at 26, after the controller's 23 methods and IUnknown's three, so the background setter
// is slot 27. Reached with ComPtr::query, which gives an empty pointer where the runtime lacks it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr IID iid{0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
  CV_WV2_BEGIN(ICoreWebView2Controller::cv_slots_)
  CV_WV2_SLOT(get_DefaultBackgroundColor)
  CV_WV2_METHOD(put_DefaultBackgroundColor, Color color)
  CV_WV2_END
};

// What creation hands to its completion handler. It makes the controller, whose result arrives
// through a handler, and the responses for intercepted requests, which are returned directly
// through an out-pointer.
struct ICoreWebView2Environment : IUnknown {
  static constexpr IID iid{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  CV_WV2_BEGIN(3)
  CV_WV2_METHOD(CreateCoreWebView2Controller, HWND parent,
                ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
  CV_WV2_METHOD(CreateWebResourceResponse, IStream* content, int status, LPCWSTR reason,
                LPCWSTR headers, ICoreWebView2WebResourceResponse** response)
  CV_WV2_SLOT(get_BrowserVersionString)
  CV_WV2_SLOT(add_NewBrowserVersionAvailable)
  CV_WV2_SLOT(remove_NewBrowserVersionAvailable)
  CV_WV2_END
};

// We implement the options object; the runtime reads it during environment creation.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Calls run the other way here: the runtime calls these slots on our object, so a misplaced one
  // would make it run the wrong method of ours.
  static constexpr IID iid{0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  CV_WV2_BEGIN(3)
  CV_WV2_ABSTRACT(get_AdditionalBrowserArguments, LPWSTR* value)
  CV_WV2_ABSTRACT(put_AdditionalBrowserArguments, LPCWSTR value)
  CV_WV2_ABSTRACT(get_Language, LPWSTR* value)
  CV_WV2_ABSTRACT(put_Language, LPCWSTR value)
  CV_WV2_ABSTRACT(get_TargetCompatibleBrowserVersion, LPWSTR* value)
  CV_WV2_ABSTRACT(put_TargetCompatibleBrowserVersion, LPCWSTR value)
  CV_WV2_ABSTRACT(get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL* allow)
  CV_WV2_ABSTRACT(put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL allow)
  CV_WV2_END
};

#undef CV_WV2_BEGIN
#undef CV_WV2_INDEX
#undef CV_WV2_END
#undef CV_WV2_SLOT
#undef CV_WV2_METHOD
#undef CV_WV2_ABSTRACT
#pragma GCC diagnostic pop

// Vtable indices of the methods we call or implement, as the published SDK header lays them out.
static_assert(ICoreWebView2::slot_get_Settings == 3);
// get_Settings is 3 and get_Source 4, which leaves 5 for Navigate.
static_assert(ICoreWebView2::slot_Navigate == 5);
static_assert(ICoreWebView2::slot_add_NavigationStarting == 7);
// Nine add/remove pairs, from NavigationStarting at 7 to PermissionRequested at 24, come before
// this one. A lost half of a pair would show up here.
static_assert(ICoreWebView2::slot_add_ProcessFailed == 25);
static_assert(ICoreWebView2::slot_AddScriptToExecuteOnDocumentCreated == 27);
static_assert(ICoreWebView2::slot_ExecuteScript == 29);
static_assert(ICoreWebView2::slot_Reload == 31);
static_assert(ICoreWebView2::slot_add_WebMessageReceived == 34);
static_assert(ICoreWebView2::slot_add_NewWindowRequested == 44);
static_assert(ICoreWebView2::slot_add_WebResourceRequested == 55);
static_assert(ICoreWebView2::slot_AddWebResourceRequestedFilter == 57);
// The last placeholder is slot 60. Pinning the total also catches an entry lost after
// AddWebResourceRequestedFilter, where no called method follows to reveal it.
static_assert(ICoreWebView2::cv_slots_ == 61);

// The first two properties are get/put pairs from slot 3, so their setters fall on 4 and 6.
static_assert(ICoreWebView2Controller::slot_put_IsVisible == 4);
static_assert(ICoreWebView2Controller::slot_put_Bounds == 6);
static_assert(ICoreWebView2Controller::slot_MoveFocus == 12);
static_assert(ICoreWebView2Controller::slot_add_AcceleratorKeyPressed == 19);
static_assert(ICoreWebView2Controller::slot_NotifyParentWindowPositionChanged == 23);
static_assert(ICoreWebView2Controller::slot_Close == 24);
static_assert(ICoreWebView2Controller::slot_get_CoreWebView2 == 25);
// Checks the hand-over between base and derived numbering as well: 26 inherited slots, one getter,
// then this setter.
static_assert(ICoreWebView2Controller2::slot_put_DefaultBackgroundColor == 27);

static_assert(ICoreWebView2Environment::slot_CreateCoreWebView2Controller == 3);
static_assert(ICoreWebView2Environment::slot_CreateWebResourceResponse == 4);
static_assert(ICoreWebView2EnvironmentOptions::slot_get_AdditionalBrowserArguments == 3);
// Three get/put string pairs starting at 3 put the last setter at 8; the BOOL pair takes 9 and 10,
// which makes the total of 11 below.
static_assert(ICoreWebView2EnvironmentOptions::slot_put_TargetCompatibleBrowserVersion == 8);
static_assert(ICoreWebView2EnvironmentOptions::cv_slots_ == 11);

static_assert(ICoreWebView2Settings::slot_put_IsStatusBarEnabled == 10);
static_assert(ICoreWebView2Settings::slot_put_AreDevToolsEnabled == 12);
static_assert(ICoreWebView2Settings::slot_put_AreDefaultContextMenusEnabled == 14);
static_assert(ICoreWebView2Settings::slot_put_IsZoomControlEnabled == 18);
static_assert(ICoreWebView2Settings::slot_put_IsBuiltInErrorPageEnabled == 20);
// Depends on both earlier levels: 21 slots in Settings and 2 in Settings2 bring the getter to 23
// and this setter to 24.
static_assert(ICoreWebView2Settings3::slot_put_AreBrowserAcceleratorKeysEnabled == 24);
static_assert(ICoreWebView2Settings4::slot_put_IsPasswordAutosaveEnabled == 26);
static_assert(ICoreWebView2Settings4::slot_put_IsGeneralAutofillEnabled == 28);

static_assert(ICoreWebView2NavigationStartingEventArgs::slot_get_Uri == 3);
static_assert(ICoreWebView2NavigationStartingEventArgs::slot_get_IsUserInitiated == 4);
static_assert(ICoreWebView2NavigationStartingEventArgs::slot_put_Cancel == 8);
static_assert(ICoreWebView2NewWindowRequestedEventArgs::slot_get_Uri == 3);
// Guards the put-before-get order of this interface; with the pair swapped the index would be 7.
static_assert(ICoreWebView2NewWindowRequestedEventArgs::slot_put_Handled == 6);
// The same property is slot 4 in the navigation arguments, so an index cannot be carried over from
// one interface to another.
static_assert(ICoreWebView2NewWindowRequestedEventArgs::slot_get_IsUserInitiated == 8);
static_assert(ICoreWebView2WebMessageReceivedEventArgs::slot_get_WebMessageAsJson == 4);
static_assert(ICoreWebView2AcceleratorKeyPressedEventArgs::slot_get_KeyEventKind == 3);
static_assert(ICoreWebView2AcceleratorKeyPressedEventArgs::slot_get_VirtualKey == 4);
static_assert(ICoreWebView2AcceleratorKeyPressedEventArgs::slot_put_Handled == 8);
static_assert(ICoreWebView2ProcessFailedEventArgs::slot_get_ProcessFailedKind == 3);
static_assert(ICoreWebView2WebResourceRequest::slot_get_Uri == 3);
static_assert(ICoreWebView2WebResourceRequestedEventArgs::slot_get_Request == 3);
static_assert(ICoreWebView2WebResourceRequestedEventArgs::slot_put_Response == 5);

// Values passed by value or read through out-pointers must keep the runtime's sizes.
static_assert(sizeof(EventToken) == 8);
// The offsets fix alpha first and blue last; the size alone would also pass with the channels
// reversed.
static_assert(sizeof(Color) == 4 && offsetof(Color, a) == 0 && offsetof(Color, b) == 3);
// Six 4-byte fields without padding: 6 * 4 = 24.
static_assert(sizeof(PhysicalKeyStatus) == 24);
// The runtime writes 4 bytes through a pointer to KeyEventKind or ProcessFailedKind; a narrower
// enum would let it overwrite whatever lies next to the variable.
static_assert(sizeof(KeyEventKind) == 4 && sizeof(WebResourceContext) == 4 &&
              sizeof(ProcessFailedKind) == 4);
// These numbers are part of the binary interface. A member inserted without an explicit value, or
// a renumbering, would change how reported events are read.
static_assert(KEY_EVENT_KEY_DOWN == 0 && KEY_EVENT_SYSTEM_KEY_DOWN == 2);
static_assert(WEB_RESOURCE_CONTEXT_ALL == 0);
static_assert(PROCESS_FAILED_BROWSER_EXITED == 0 && PROCESS_FAILED_RENDER_UNRESPONSIVE == 2);

}  // namespace corvanel::webview2
