// An in-process stand-in for the WebView2 runtime behind our declared interfaces: it records
// what the host calls and lets a test deliver completions, page messages, navigations and new
// windows (by the user or by the page), keys, resource requests and process failures.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/webview2/com.h"
#include "platform/webview2/webview2_api.h"
#include "util/utf8.h"
#include "web/webview_host.h"

namespace corvanel::web::testing {

using namespace corvanel::webview2;

// Base of the COM objects below. One made with new carries a reference that either goes to the
// caller through an out parameter or is taken over by ComPtr::adopt. Handlers the host passes in
// are kept through ComPtr::share, because they are used long after the call that brought them.
template <class I, class... Bases>
using FakeCom = ComObject<I, Bases...>;

inline LPWSTR co_string(const std::string& text) {
  std::wstring wide = utf8::to_wide(text);
  // The receiver of a COM out string frees it with CoTaskMemFree, so it has to come from this
  // allocator. One extra unit holds the terminator, which the copy from c_str() includes: "abc"
  // takes four wchar_t.
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, out);
  return out;
}

struct FakeRuntime;

// How the runtime says a navigation or a new window came about.
enum class Started {
  ByUser,  // a click, a key
  ByPage,  // a script, a refresh, a redirect
  Unknown  // the flag cannot be read
};

// An unreadable flag still writes TRUE, so a host that trusts it on failure shows.
inline HRESULT report_started(Started started, BOOL* out) {
  *out = started != Started::ByPage;
  // ByUser gives TRUE and S_OK, ByPage FALSE and S_OK, Unknown TRUE and E_FAIL. The host has to
  // look at the result before the flag.
  return started == Started::Unknown ? E_FAIL : S_OK;
}

// What one control saw and the handlers it holds.
struct FakeControl {
  HWND parent = nullptr;
  // Kept until the test calls complete_controller; up to then the host has no control.
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> completion;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource;
  std::vector<std::string> calls;    // setter calls in order, e.g. "put_IsVisible 0"
  std::vector<std::string> scripts;  // ExecuteScript texts in order
  // Grows in step with scripts, so the same index names a script and its completion.
  std::vector<ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> script_completions;
  std::string document_script;
  // Close sets only this flag and adds nothing to calls.
  bool closed = false;
};

// Nothing here happens by itself. The host's calls are noted and its handlers stored; a test then
// plays the runtime, in this order: create_environment through seams(), complete_environment,
// which lets waiting hosts ask for controllers, complete_controller, which runs the host's setup,
// and only then the events, whose handlers that setup registers. The fakes and the seam keep
// references to this object, so it has to outlive them.
struct FakeRuntime {
  // Counts attempts, including those that start_result makes fail.
  int environment_requests = 0;
  std::wstring user_data_folder;
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_completion;
  // In order of creation, which is what the index arguments below refer to. Entries stay after the
  // host closes or is dropped, so a test can still look at them.
  std::vector<std::shared_ptr<FakeControl>> controls;
  std::string failing_call;  // a setup call that returns E_FAIL
  // Result of the creation call itself; a failure that comes later, with the completion, is passed
  // to complete_environment instead.
  HRESULT start_result = S_OK;

  // Last response made by CreateWebResourceResponse.
  struct Response {
    int status = 0;
    std::string reason, headers, body;
  } response;

  WebHostSeams seams();
  void complete_environment(HRESULT result = S_OK);
  void complete_controller(std::size_t index, HRESULT result = S_OK);
  void send_message(std::size_t index, const std::string& json);
  // True when cancelled.
  bool navigate(std::size_t index, const std::string& uri, Started started = Started::ByUser);
  // True when handled.
  bool new_window(std::size_t index, const std::string& uri, Started started = Started::ByUser);
  bool press_key(std::size_t index, KeyEventKind kind, UINT key);
  void fail_process(std::size_t index);
  Response request_resource(std::size_t index, const std::string& uri);
  void complete_script(std::size_t index, std::size_t script, HRESULT error, const std::string& json);

  HRESULT record(FakeControl& control, std::string call) {
    // A prefix match, because recorded calls carry their arguments: "put_IsZoomControlEnabled" has
    // to match "put_IsZoomControlEnabled 0". The empty string is a prefix of every call, hence the
    // second test.
    bool fail = call.rfind(failing_call, 0) == 0 && !failing_call.empty();
    // A failing call is recorded too, so the list shows where setup stopped.
    control.calls.push_back(std::move(call));
    return fail ? E_FAIL : S_OK;
  }
};

// The host gets an ICoreWebView2Settings and needs the later versions for the accelerator key,
// autofill and password setters. One object answers for them all, so every setter lands in the
// same list in order.
class FakeSettings : public FakeCom<ICoreWebView2Settings4, ICoreWebView2Settings3,
                                    ICoreWebView2Settings2, ICoreWebView2Settings> {
 public:
  FakeSettings(FakeRuntime& rt, FakeControl& c) : rt_(rt), c_(c) {}
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put("put_IsStatusBarEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put("put_AreDevToolsEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return put("put_AreDefaultContextMenusEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return put("put_IsZoomControlEnabled", v); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
    return put("put_IsBuiltInErrorPageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return put("put_AreBrowserAcceleratorKeysEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override {
    return put("put_IsGeneralAutofillEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL v) override {
    return put("put_IsPasswordAutosaveEnabled", v);
  }

 private:
  // BOOL is an integer, so FALSE is written as 0: "put_IsStatusBarEnabled 0".
  HRESULT put(const char* name, BOOL v) { return rt_.record(c_, std::string(name) + " " + std::to_string(v)); }
  FakeRuntime& rt_;
  // A plain reference is enough, as the runtime's controls list keeps the control alive.
  FakeControl& c_;
};

class FakeWebView : public FakeCom<ICoreWebView2> {
 public:
  FakeWebView(FakeRuntime& rt, std::shared_ptr<FakeControl> c) : rt_(rt), c_(std::move(c)) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // Recorded before the object is made, so that a failure returns with the out parameter
    // untouched.
    if (HRESULT hr = rt_.record(*c_, "get_Settings"); FAILED(hr)) return hr;
    *out = new FakeSettings(rt_, *c_);
    return S_OK;
  }
  // Only noted: no NavigationStarting event follows. A test that wants the event for this load
  // delivers it with navigate().
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    return rt_.record(*c_, "Navigate " + utf8::from_wide(uri));
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventToken*) override {
    // One handler is held for each event, so a second registration would replace the first. The
    // token is left unwritten, here and in the other add_ methods.
    c_->navigation = ComPtr<ICoreWebView2NavigationStartingEventHandler>::share(h);
    return rt_.record(*c_, "add_NavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventToken*) override {
    c_->process_failed = ComPtr<ICoreWebView2ProcessFailedEventHandler>::share(h);
    return rt_.record(*c_, "add_ProcessFailed");
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    // The text goes here and only the method name into calls, so the expected list needn't repeat
    // the whole script. The completion handler is not called.
    c_->document_script = utf8::from_wide(script);
    return rt_.record(*c_, "AddScriptToExecuteOnDocumentCreated");
  }
  // No script runs. The test supplies the result through complete_script, or leaves it out.
  // Scripts stay out of calls and failing_call doesn't reach them.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    c_->scripts.push_back(utf8::from_wide(script));
    c_->script_completions.push_back(ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(h));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    // Noted without going through record(), so it can't be made to fail. As with Navigate, no
    // event follows.
    c_->calls.push_back("Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventToken*) override {
    c_->message = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::share(h);
    return rt_.record(*c_, "add_WebMessageReceived");
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventToken*) override {
    c_->new_window = ComPtr<ICoreWebView2NewWindowRequestedEventHandler>::share(h);
    return rt_.record(*c_, "add_NewWindowRequested");
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventToken*) override {
    c_->resource = ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::share(h);
    return rt_.record(*c_, "add_WebResourceRequested");
  }
  // The filter is noted but not applied: request_resource hands the handler whatever address the
  // test names.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) override {
    return rt_.record(*c_, "AddWebResourceRequestedFilter " + utf8::from_wide(uri) + " " +
                               std::to_string(context));
  }

 private:
  FakeRuntime& rt_;
  std::shared_ptr<FakeControl> c_;
};

class FakeController : public FakeCom<ICoreWebView2Controller2, ICoreWebView2Controller> {
 public:
  FakeController(FakeRuntime& rt, std::shared_ptr<FakeControl> c) : rt_(rt), c_(std::move(c)) {}
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    return rt_.record(*c_, "put_IsVisible " + std::to_string(v));
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // Edges, not a size: left, top, right, bottom.
    return rt_.record(*c_, "put_Bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                               std::to_string(r.right) + "," + std::to_string(r.bottom));
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventToken*) override {
    c_->accelerator = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>::share(h);
    return rt_.record(*c_, "add_AcceleratorKeyPressed");
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
    return rt_.record(*c_, "MoveFocus " + std::to_string(reason));
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    c_->closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    // The first thing setup asks of a controller, so an empty calls list means that setup never
    // began.
    if (HRESULT hr = rt_.record(*c_, "get_CoreWebView2"); FAILED(hr)) return hr;
    *out = new FakeWebView(rt_, c_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) override {
    // Alpha comes first: an opaque RGB(1, 2, 3) reads "255,1,2,3".
    return rt_.record(*c_, "put_DefaultBackgroundColor " + std::to_string(color.a) + "," +
                               std::to_string(color.r) + "," + std::to_string(color.g) + "," +
                               std::to_string(color.b));
  }

 private:
  FakeRuntime& rt_;
  std::shared_ptr<FakeControl> c_;
};

// Empty because the content is already in FakeRuntime::response; the host only has to pass this
// object on to put_Response.
class FakeResponse : public FakeCom<ICoreWebView2WebResourceResponse> {};

class FakeEnvironment : public FakeCom<ICoreWebView2Environment> {
 public:
  explicit FakeEnvironment(FakeRuntime& rt) : rt_(rt) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    auto control = std::make_shared<FakeControl>();
    control->parent = parent;
    control->completion = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(h);
    // The request is only queued. S_OK says it was accepted, and the control itself comes with
    // complete_controller.
    rt_.controls.push_back(control);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    rt_.response.status = status;
    rt_.response.reason = utf8::from_wide(reason);
    rt_.response.headers = utf8::from_wide(headers);
    // The loop below appends, so the body of an earlier response has to go first.
    rt_.response.body.clear();
    char buffer[65536];
    ULONG read = 0;
    // Reading past the end still counts as success, so the loop ends on a count of zero. A body of
    // 70000 bytes takes a read of 65536, one of 4464 and one of 0.
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
      rt_.response.body.append(buffer, read);
    }
    *out = new FakeResponse();
    return S_OK;
  }

 private:
  FakeRuntime& rt_;
};

class FakeNavigationArgs : public FakeCom<ICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationArgs(std::string uri, Started started) : uri_(std::move(uri)), started_(started) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return report_started(started_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancelled = v;
    return S_OK;
  }
  // FALSE unless the host cancels, and FALSE lets the navigation go ahead. navigate() reads it
  // after the handler has returned.
  BOOL cancelled = FALSE;

 private:
  std::string uri_;
  Started started_;
};

class FakeNewWindowArgs : public FakeCom<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  FakeNewWindowArgs(std::string uri, Started started) : uri_(std::move(uri)), started_(started) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return report_started(started_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
  // Left FALSE, the real runtime would open a window of its own for the address.
  BOOL handled = FALSE;

 private:
  std::string uri_;
  Started started_;
};

class FakeMessageArgs : public FakeCom<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The text is passed on unchecked, so a test can also send something that isn't JSON.
  explicit FakeMessageArgs(std::string json) : json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_string(json_);
    return S_OK;
  }

 private:
  std::string json_;
};

// Carries the key and the kind of event but no modifiers; the host has to learn those from the
// key_down seam.
class FakeKeyArgs : public FakeCom<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  FakeKeyArgs(KeyEventKind kind, UINT key) : kind_(kind), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override {
    *out = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  KeyEventKind kind_;
  UINT key_;
};

class FakeProcessFailedArgs : public FakeCom<ICoreWebView2ProcessFailedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* out) override {
    *out = PROCESS_FAILED_RENDER_EXITED;
    return S_OK;
  }
};

class FakeRequest : public FakeCom<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }

 private:
  std::string uri_;
};

class FakeResourceArgs : public FakeCom<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = new FakeRequest(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse*) override {
    // Only the fact of an answer is kept. Its content was captured earlier, when the host called
    // CreateWebResourceResponse.
    responded = true;
    return S_OK;
  }
  bool responded = false;

 private:
  std::string uri_;
};

inline WebHostSeams FakeRuntime::seams() {
  // Starts from the defaults and replaces only the creation of the environment, so a test sets the
  // other seams itself.
  WebHostSeams s = default_web_host_seams();
  s.create_environment = [this](const std::wstring& folder, ICoreWebView2EnvironmentOptions*,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    ++environment_requests;
    user_data_folder = folder;
    // A failed start returns at once and keeps no handler, so no completion is due after it.
    if (FAILED(start_result)) return start_result;
    environment_completion = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(h);
    return S_OK;
  };
  return s;
}

// Needs an earlier create_environment that succeeded, as the handler comes from there. Invoke runs
// the host's code before it returns, so the controls asked for by waiting hosts are already listed
// afterwards.
inline void FakeRuntime::complete_environment(HRESULT result) {
  auto env = ComPtr<ICoreWebView2Environment>::adopt(new FakeEnvironment(*this));
  // On failure the host gets a null environment, as with the real runtime. The local pointer lets
  // go when this returns, so a host that wants the environment later needs its own reference.
  environment_completion->Invoke(result, SUCCEEDED(result) ? env.get() : nullptr);
}

inline void FakeRuntime::complete_controller(std::size_t index, HRESULT result) {
  // at() throws on an index without a control, so a wrong number shows as a test failure.
  auto control = controls.at(index);
  auto controller = ComPtr<ICoreWebView2Controller>::adopt(new FakeController(*this, control));
  control->completion->Invoke(result, SUCCEEDED(result) ? controller.get() : nullptr);
}

inline void FakeRuntime::send_message(std::size_t index, const std::string& json) {
  auto args = ComPtr<FakeMessageArgs>::adopt(new FakeMessageArgs(json));
  // The sender is null in every event delivered here, so the handlers have to manage with the
  // arguments alone.
  controls.at(index)->message->Invoke(nullptr, args.get());
}

inline bool FakeRuntime::navigate(std::size_t index, const std::string& uri, Started started) {
  auto args = ComPtr<FakeNavigationArgs>::adopt(new FakeNavigationArgs(uri, started));
  controls.at(index)->navigation->Invoke(nullptr, args.get());
  // The handler has run to its end by now, and args still holds the object, so the flag shows the
  // host's final decision.
  return args->cancelled;
}

inline bool FakeRuntime::new_window(std::size_t index, const std::string& uri, Started started) {
  auto args = ComPtr<FakeNewWindowArgs>::adopt(new FakeNewWindowArgs(uri, started));
  controls.at(index)->new_window->Invoke(nullptr, args.get());
  return args->handled;
}

inline bool FakeRuntime::press_key(std::size_t index, KeyEventKind kind, UINT key) {
  auto args = ComPtr<FakeKeyArgs>::adopt(new FakeKeyArgs(kind, key));
  controls.at(index)->accelerator->Invoke(nullptr, args.get());
  return args->handled;
}

inline void FakeRuntime::fail_process(std::size_t index) {
  auto args = ComPtr<FakeProcessFailedArgs>::adopt(new FakeProcessFailedArgs());
  controls.at(index)->process_failed->Invoke(nullptr, args.get());
}

inline FakeRuntime::Response FakeRuntime::request_resource(std::size_t index, const std::string& uri) {
  // Cleared first, or a host that made no response would seem to have given the previous one
  // again.
  response = {};
  auto args = ComPtr<FakeResourceArgs>::adopt(new FakeResourceArgs(uri));
  controls.at(index)->resource->Invoke(nullptr, args.get());
  // Making a response is not enough: the host also has to attach it to the request, for a miss
  // just as for a hit.
  EXPECT_TRUE(args->responded);
  return response;
}

// script counts from 0 over all scripts this control was given: after four calls of ExecuteScript
// the fifth is number 4.
inline void FakeRuntime::complete_script(std::size_t index, std::size_t script, HRESULT error,
                                         const std::string& json) {
  // The wide string is a temporary that lasts until the end of the statement, and so through the
  // whole call.
  controls.at(index)->script_completions.at(script)->Invoke(error, utf8::to_wide(json).c_str());
}

}  // namespace corvanel::web::testing
