// The runtime's objects as the host sees them (environment, controller, web view, settings,
// event arguments, responses) and the exported entry point the loader calls. Each method either
// acts on the view's window or sends one line to the bridge; the bridge's events come back here
// (on_bridge_event) and become the host's handler calls.
#include <map>

#include "standin.h"

namespace standin {
namespace {

// Turns the host's COM calls into lines for the bridge, and the bridge's events into calls of the
// host's handlers. The exported entry point opens the link and posts the environment to the host;
// the environment makes a View with its window and asks the bridge for a page. When the bridge
// answers, a Controller and a WebView are built over that same View. Later events are routed by
// name to a function that finds the view, calls the stored handler and reports the outcome. The
// maps and counters have no lock, so this code must stay on the UI thread.
template <class I, class... Bases>
using Com = corvanel::webview2::ComObject<I, Bases...>;

// Takes over the reference a new object starts with. Methods that write a new object straight to
// an out parameter pass that same reference to the caller.
template <class T>
ComPtr<T> own(T* fresh) {
  return ComPtr<T>::adopt(fresh);
}

class Controller;
class WebView;

// One controller and its web view: the handlers the host registered and the window.
struct View {
  int id = 0;
  HWND parent = nullptr;
  HWND window = nullptr;
  // Also handed to register_surface, because the reader thread writes frames into it; that is why
  // it is shared and has its own lock.
  std::shared_ptr<Surface> surface = std::make_shared<Surface>();
  // Held only from the create request until the bridge's answer; on_created moves it out, so it
  // runs at most once.
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> created;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource;
  // Weak: the objects own the view, not the other way round.
  Controller* controller = nullptr;
  WebView* web_view = nullptr;
  // The last rectangle the host set, kept so put_Bounds can tell a move from a resize.
  RECT bounds{};
  // Set once by Controller::close and never cleared. The host may still hold the objects
  // afterwards, so methods check it.
  bool closed = false;
};

// UI thread only.
std::map<int, std::shared_ptr<View>> VIEWS;
// Completions of running scripts by call number. An entry lives from ExecuteScript until its
// result arrives or the link is lost.
std::map<int, ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>> SCRIPT_CALLS;
ComPtr<ICoreWebView2Environment> ENVIRONMENT;
// Numbering starts at 1, so the 0 that stands in for a missing number in an event matches no view
// and no script call.
int NEXT_VIEW = 1;
int NEXT_CALL = 1;

// Returns a shared pointer, so the view outlives a handler that closes it in the middle of an
// event.
std::shared_ptr<View> find_view(const Json& event) {
  auto it = VIEWS.find(event.value("view", 0));
  if (it == VIEWS.end() || it->second->closed) return nullptr;
  return it->second;
}

void send(std::string op, Json fields) {
  fields["op"] = std::move(op);
  link_send(fields);
}

// Tells the bridge that a handler has run and what it returned. The code travels unsigned: E_FAIL,
// 0x80004005, is sent as 2147500037 and not as a negative number.
void ack(const char* what, const Json& id, HRESULT hr) {
  send("ack", {{"what", what}, {"id", id}, {"hr", static_cast<std::uint32_t>(hr)}});
}

class Settings : public Com<ICoreWebView2Settings4, ICoreWebView2Settings3, ICoreWebView2Settings2,
                            ICoreWebView2Settings> {
 public:
  // The host's choices are kept for the bridge's journal; headless chromium has no status bar,
  // zoom control, menus, error page or autofill to switch off.
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL) override { return S_OK; }
};

class WebView : public Com<ICoreWebView2> {
 public:
  explicit WebView(std::shared_ptr<View> view) : view_(std::move(view)) {}
  // A new object for each call is enough, because Settings has no fields that two callers would
  // need to share.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (!out) return E_POINTER;
    *out = new Settings();
    return S_OK;
  }
  // S_OK means only that the request was passed on. The host gets its say later, when the bridge
  // reports navigationStarting and on_navigation calls the handler.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    send("navigate", {{"view", view_->id}, {"uri", utf8(uri)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventToken* token) override {
    return keep(view_->navigation, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventToken* token) override {
    return keep(view_->process_failed, h, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    if (!script) return E_INVALIDARG;
    // Drawn from the same counter as script calls. It is not sent to the bridge; it only serves as
    // the id the host receives, for example "7".
    int id = NEXT_CALL++;
    send("addScript", {{"view", view_->id}, {"source", utf8(script)}});
    if (h) {
      auto handler =
          ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(h);
      // Reports success without waiting for the bridge. Posting it lets this method return before
      // the handler runs, and the shared pointer keeps the handler alive until then.
      post_to_ui([handler, id] { handler->Invoke(S_OK, std::to_wstring(id).c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    if (!script) return E_INVALIDARG;
    if (view_->closed) return E_ABORT;
    int call = NEXT_CALL++;
    // Stored under the number the bridge will quote in its result event. Without a handler nothing
    // is stored, and on_script_result ignores a result for that number.
    if (h) SCRIPT_CALLS[call] = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(h);
    send("execute", {{"view", view_->id},
                     {"call", call},
                     {"source", utf8(script)},
                     {"completion", h != nullptr}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    send("reload", {{"view", view_->id}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventToken* token) override {
    return keep(view_->message, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventToken* token) override {
    return keep(view_->new_window, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventToken* token) override {
    return keep(view_->resource, h, token);
  }
  // Only passes the filter on; no address is matched on this side. Requests come back as resource
  // events for on_resource.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          WebResourceContext context) override {
    if (!uri) return E_INVALIDARG;
    send("addFilter", {{"view", view_->id}, {"uri", utf8(uri)}, {"context", context}});
    return S_OK;
  }

 private:
  // Each event has one slot, so adding a second handler replaces the first, and the token has the
  // same value every time.
  template <class H>
  static HRESULT keep(ComPtr<H>& slot, H* handler, EventToken* token) {
    if (!handler) return E_INVALIDARG;
    slot = ComPtr<H>::share(handler);
    if (token) token->value = 1;
    return S_OK;
  }
  std::shared_ptr<View> view_;
};

class Controller : public Com<ICoreWebView2Controller2, ICoreWebView2Controller> {
 public:
  // Members are built in declaration order, view_ before web_view_, so the WebView can be made
  // from view_ after the parameter has been moved away. Swapping the two declarations would hand
  // it an empty pointer.
  explicit Controller(std::shared_ptr<View> view)
      : view_(std::move(view)), web_view_(own(new WebView(view_))) {
    view_->controller = this;
    view_->web_view = web_view_.get();
  }
  // Releasing the last reference closes the view as Close does; after an explicit Close this does
  // nothing.
  ~Controller() override { close(); }

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (view_->closed) return E_ABORT;
    // SW_SHOWNA shows the window without activating it, so the focus stays where it was.
    ShowWindow(view_->window, visible ? SW_SHOWNA : SW_HIDE);
    send("visible", {{"view", view_->id}, {"visible", visible != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    if (view_->closed) return E_ABORT;
    // Only a change of size concerns the page. Going from (0,0,800,600) to (10,0,810,600) moves
    // the window but sends nothing, as both are 800 by 600. This must be worked out before the
    // stored bounds are overwritten.
    bool resized = r.right - r.left != view_->bounds.right - view_->bounds.left ||
                   r.bottom - r.top != view_->bounds.bottom - view_->bounds.top;
    view_->bounds = r;
    MoveWindow(view_->window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    if (resized) {
      // An inverted rectangle would give a negative size, so it is reported as 0.
      send("bounds", {{"view", view_->id},
                      {"width", std::max<LONG>(0, r.right - r.left)},
                      {"height", std::max<LONG>(0, r.bottom - r.top)}});
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventToken* token) override {
    if (!h) return E_INVALIDARG;
    view_->accelerator = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>::share(h);
    if (token) token->value = 1;
    return S_OK;
  }
  // The surface is a child window and moves with its parent, so there is nothing to update.
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (!out) return E_POINTER;
    if (view_->closed) return E_ABORT;
    // The caller receives a reference of its own to the existing object, which it must release.
    web_view_->AddRef();
    *out = web_view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) override {
    if (view_->closed) return E_ABORT;
    {
      // The reader thread shares the surface, so the colour changes under its lock. COLORREF has
      // no room for alpha; that value goes only to the bridge.
      std::lock_guard guard(view_->surface->lock);
      view_->surface->background = RGB(color.r, color.g, color.b);
    }
    InvalidateRect(view_->window, nullptr, FALSE);
    send("background",
         {{"view", view_->id}, {"r", color.r}, {"g", color.g}, {"b", color.b}, {"a", color.a}});
    return S_OK;
  }

 private:
  // Drops everything the host registered, so no handler of a closed control runs again.
  void close() {
    View& v = *view_;
    if (v.closed) return;
    // Set before anything is released: dropping handlers and destroying the window can run code
    // that calls back in, and a nested close must return at once.
    v.closed = true;
    v.navigation.reset();
    v.new_window.reset();
    v.message.reset();
    v.accelerator.reset();
    v.process_failed.reset();
    v.resource.reset();
    // Forgotten before its window is destroyed, so that later frames no longer find this surface.
    forget_surface(v.id);
    if (v.window) DestroyWindow(v.window);
    v.window = nullptr;
    v.controller = nullptr;
    v.web_view = nullptr;
    // Drops the map's reference only. This controller's view_ still holds the View, so the id is
    // valid for the line sent next.
    VIEWS.erase(v.id);
    send("close", {{"view", v.id}});
  }
  std::shared_ptr<View> view_;
  ComPtr<WebView> web_view_;
};

// Holds what the host answers to a resource request. The stream is kept by reference and read only
// when on_resource builds its reply.
class Response : public Com<ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content(ComPtr<IStream>::share(content)),
        status(status),
        reason(std::move(reason)),
        headers(std::move(headers)) {}
  std::string body() const {
    std::string out;
    if (!content) return out;
    LARGE_INTEGER zero{};
    // Rewinds first, so the body is complete wherever the host left the stream's position, and a
    // second call gives the same bytes.
    content->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[65536];
    ULONG read = 0;
    // The end of a stream may be reported with a success code, so the loop also stops when no
    // bytes were read.
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
      out.append(buffer, read);
    return out;
  }
  ComPtr<IStream> content;
  int status;
  std::string reason, headers;
};

class Environment : public Com<ICoreWebView2Environment> {
 public:
  // Starts the creation and returns. The controller does not exist until the bridge's created
  // event reaches on_created, which then calls the handler.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    if (!h) return E_INVALIDARG;
    if (!IsWindow(parent)) return E_INVALIDARG;
    auto view = std::make_shared<View>();
    view->id = NEXT_VIEW++;
    view->parent = parent;
    view->created = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(h);
    view->window = create_surface_window(parent, view->id);
    view->surface->window = view->window;
    // Both registrations come before the create line, so the first frame and the created event can
    // already find the view.
    register_surface(view->id, view->surface);
    VIEWS[view->id] = view;
    RECT client{};
    GetClientRect(parent, &client);
    // A client rectangle starts at (0,0), so its right and bottom are the width and height.
    send("create", {{"view", view->id}, {"width", client.right}, {"height", client.bottom}});
    return S_OK;
  }
  // Missing reason or header text is stored as an empty string.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    *out = new Response(content, status, reason ? utf8(reason) : "", headers ? utf8(headers) : "");
    return S_OK;
  }
};

// ---- Event arguments ---------------------------------------------------------------------

// Whether the browser saw a user's gesture behind the navigation or the window; anything the
// bridge could not tell counts as the page's own.
HRESULT give_user_initiated(bool user, BOOL* out) {
  if (!out) return E_POINTER;
  *out = user ? TRUE : FALSE;
  return S_OK;
}

// Lives for one handler call. The host may set cancel through put_Cancel, and on_navigation reads
// it once Invoke returns.
class NavigationArgs : public Com<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return give_user_initiated(user_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancel = v != FALSE;
    return S_OK;
  }
  // Used by the other argument classes too. The caller owns the copy and frees it with
  // CoTaskMemFree.
  static HRESULT give(const std::string& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_string(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  bool cancel = false;

 private:
  std::string uri_;
  bool user_;
};

class NewWindowArgs : public Com<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return NavigationArgs::give(uri_, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    return give_user_initiated(user_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v != FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  std::string uri_;
  bool user_;
};

class MessageArgs : public Com<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit MessageArgs(std::string json) : json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return NavigationArgs::give(json_, out);
  }

 private:
  std::string json_;
};

// Describes one key to the accelerator handler; offer_accelerator reads handled afterwards to
// decide whether the page gets the key.
class KeyArgs : public Com<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  KeyArgs(KeyEventKind kind, UINT key) : kind_(kind), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* out) override {
    if (!out) return E_POINTER;
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override {
    if (!out) return E_POINTER;
    *out = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v != FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  KeyEventKind kind_;
  UINT key_;
};

class ProcessFailedArgs : public Com<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(ProcessFailedKind kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* out) override {
    if (!out) return E_POINTER;
    *out = kind_;
    return S_OK;
  }

 private:
  ProcessFailedKind kind_;
};

class Request : public Com<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return NavigationArgs::give(uri_, out);
  }

 private:
  std::string uri_;
};

class ResourceArgs : public Com<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::string uri) : uri_(std::move(uri)) {}
  // Makes a new Request for each call; they all carry the same address, so the host can use any of
  // them.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (!out) return E_POINTER;
    *out = new Request(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only our own environment makes responses, so the object is ours.
    this->response = ComPtr<Response>::share(static_cast<Response*>(response));
    return S_OK;
  }
  // Stays empty unless the host calls put_Response; on_resource then replies without a status or
  // body.
  ComPtr<Response> response;

 private:
  std::string uri_;
};

// ---- The bridge's events ----------------------------------------------------------------

void on_created(const Json& event) {
  auto view = find_view(event);
  if (!view || !view->created) return;
  auto completion = std::move(view->created);
  if (event.contains("error")) {
    completion->Invoke(E_FAIL, nullptr);
    return;
  }
  auto controller = own(new Controller(view));
  // The local reference is released on return, so a host that does not keep its own ends the
  // controller here, which closes the view.
  completion->Invoke(S_OK, controller.get());
}

void on_message(const Json& event) {
  auto view = find_view(event);
  if (!view || !view->message) return;
  // The fallback is the text null, which is itself valid JSON, so the host can parse what it gets
  // either way.
  auto args = own(new MessageArgs(event.value("json", "null")));
  // Copied because the handler may close the view or register another handler, which would empty
  // the slot while the old one is still running.
  auto handler = view->message;
  HRESULT hr = handler->Invoke(view->web_view, args.get());
  ack("message", event.value("seq", 0), hr);
}

void on_script_result(const Json& event) {
  auto it = SCRIPT_CALLS.find(event.value("call", 0));
  if (it == SCRIPT_CALLS.end()) return;
  auto handler = std::move(it->second);
  // Removed before the call, because the handler may run another script and so change the map.
  SCRIPT_CALLS.erase(it);
  // A script error reaches the host as E_FAIL, together with whatever JSON the event carried or
  // null.
  HRESULT error = event.contains("error") ? E_FAIL : S_OK;
  std::wstring json = wide(event.value("json", "null"));
  HRESULT hr = handler->Invoke(error, json.c_str());
  ack("result", event.value("call", 0), hr);
}

// Replies in every case, even for an unknown or closed view. A reply with only op and req means
// the host supplied no response.
void on_resource(const Json& event) {
  Json reply{{"op", "resource"}, {"req", event.value("req", 0)}};
  auto view = find_view(event);
  if (view && view->resource) {
    auto args = own(new ResourceArgs(event.value("uri", "")));
    auto handler = view->resource;
    handler->Invoke(view->web_view, args.get());
    if (auto& r = args->response) {
      reply["status"] = r->status;
      reply["reason"] = r->reason;
      reply["headers"] = r->headers;
      // A JSON string must be valid UTF-8, which a body such as an image is not, so the bytes
      // travel as base64.
      reply["body"] = base64_encode(r->body());
    }
  }
  link_send(reply);
}

// Sends the verdict whether or not a handler ran; with no view or no handler the answer is not to
// cancel.
void on_navigation(const Json& event) {
  bool cancel = false;
  auto view = find_view(event);
  if (view && view->navigation) {
    auto args =
        own(new NavigationArgs(event.value("uri", ""), event.value("userInitiated", false)));
    auto handler = view->navigation;
    handler->Invoke(view->web_view, args.get());
    cancel = args->cancel;
  }
  send("navigation", {{"nav", event.value("nav", 0)}, {"cancel", cancel}});
}

void on_new_window(const Json& event) {
  bool handled = false;
  auto view = find_view(event);
  if (view && view->new_window) {
    auto args = own(new NewWindowArgs(event.value("uri", ""), event.value("userInitiated", false)));
    auto handler = view->new_window;
    handler->Invoke(view->web_view, args.get());
    handled = args->handled;
  }
  // As with navigation, the bridge always gets an answer, and handled stays false unless the host
  // set it.
  send("newWindow", {{"req", event.value("req", 0)}, {"handled", handled}});
}

// Shared by the bridge's processFailed event and the loss of the link. In the second case the link
// is already closed, so the ack is dropped.
void fail_process(const std::shared_ptr<View>& view, ProcessFailedKind kind) {
  if (!view->process_failed) return;
  auto args = own(new ProcessFailedArgs(kind));
  auto handler = view->process_failed;
  HRESULT hr = handler->Invoke(view->web_view, args.get());
  ack("processFailed", view->id, hr);
}

void on_process_failed(const Json& event) {
  if (auto view = find_view(event)) {
    fail_process(view, static_cast<ProcessFailedKind>(event.value("kind", 0)));
  }
}

}  // namespace

// Tells events apart by their name; a name that is not listed is ignored.
void on_bridge_event(const Json& event) {
  const std::string kind = event.value("ev", "");
  if (kind == "created") return on_created(event);
  if (kind == "message") return on_message(event);
  if (kind == "result") return on_script_result(event);
  if (kind == "resource") return on_resource(event);
  if (kind == "navigationStarting") return on_navigation(event);
  if (kind == "newWindow") return on_new_window(event);
  if (kind == "processFailed") return on_process_failed(event);
  if (kind == "capture") {
    Json reply = capture_main_window();
    reply["op"] = "captured";
    // The id is echoed so the bridge can match the picture to its request.
    reply["id"] = event.value("id", 0);
    return link_send(reply);
  }
  if (kind == "input") return inject_input(event);
}

void on_link_lost() {
  // Scripts waiting for a result never get one, as with a real browser process that died.
  SCRIPT_CALLS.clear();
  // Iterates over a copy, because a handler may close views and so erase them from the map. A view
  // closed on the way has lost its handler, so fail_process skips it.
  auto views = VIEWS;
  for (auto& [id, view] : views) fail_process(view, PROCESS_FAILED_BROWSER_EXITED);
}

// Calls the host directly instead of posting, since the surface needs the answer before it can
// forward the key. Without a view or a handler the key goes to the page.
bool offer_accelerator(int id, KeyEventKind kind, UINT key, LPARAM) {
  auto it = VIEWS.find(id);
  if (it == VIEWS.end() || it->second->closed || !it->second->accelerator) return false;
  // Keeps the view alive should the handler close it, which removes it from the map.
  auto view = it->second;
  auto args = own(new KeyArgs(kind, key));
  auto handler = view->accelerator;
  handler->Invoke(view->controller, args.get());
  // The bridge is told about each key offered to a handler, whether or not the host took it.
  send("accelerator", {{"view", id}, {"kind", kind}, {"vk", key}, {"handled", args->handled}});
  return args->handled;
}

}  // namespace standin

using namespace standin;

// The browser DLL's entry point, as the loader calls it: (check for a running browser, runtime
// kind, user data folder, options, completion). The completion runs on this thread's message
// loop, as the real runtime's does.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool, int, PCWSTR user_data_folder, IUnknown*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Failures up to the opened link are returned directly and the handler is not called; after that
  // the result comes through the handler alone.
  if (!handler) return E_POINTER;
  Json hello{{"pid", GetCurrentProcessId()},
             {"userDataFolder", user_data_folder ? utf8(user_data_folder) : ""}};
  if (HRESULT hr = link_open(std::move(hello)); FAILED(hr)) return hr;
  // Made once per process, so later calls hand out the same environment.
  if (!ENVIRONMENT) ENVIRONMENT = own<ICoreWebView2Environment>(new Environment());
  auto completion =
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  post_to_ui([completion] { completion->Invoke(S_OK, ENVIRONMENT.get()); });
  return S_OK;
}
