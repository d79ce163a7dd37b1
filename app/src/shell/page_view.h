// A page of ours shown in a pane, as the shell's panes see it. The web layer's host is the real
// one; the program's entry hands its maker to the shell at start-up (set_page_view_factory),
// because the web layer is built on the shell and the shell cannot name it.
//
// UI thread only, like the windows that show the pages.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/json.h"

namespace corvanel::shell {

// Called for every page message with the handler name and the body (taken over).
using PageMessageCallback = std::function<void(const std::string& handler, json::Value body)>;

class PageView {
 public:
  virtual ~PageView() = default;

  // In the parent window's client coordinates.
  virtual void set_bounds(RECT bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_background_color(COLORREF color) = 0;
  virtual void notify_parent_moved() = 0;
  // Asks the page's control to take the keyboard focus; nothing while there is no control.
  virtual void focus() {}
  // Runs a script of the page's API now when the page has reported "ready", else keeps it and
  // runs it, in order, once it has.
  virtual void eval(std::string script) = 0;
  virtual bool ready() const = 0;
  // Runs the kept scripts now, in order.
  virtual void flush_pending_scripts() = 0;
  // Drops the callback and the listener and closes the control; owners call it before letting go.
  virtual void close() = 0;
  // Why the page has no control (no runtime, a failed start); none while it starts or runs.
  virtual const std::optional<std::string>& last_error() const = 0;
  // Called whenever last_error changes after creation; the start can fail long after it.
  virtual void set_failure_listener(std::function<void()> listener) = 0;
};

using PageViewFactory = std::function<std::shared_ptr<PageView>(
    HWND parent, std::string page_name, PageMessageCallback callback)>;

// Returns the factory in force before; tests put theirs back.
PageViewFactory set_page_view_factory(PageViewFactory factory);
// The page in `parent`, or none when no factory is set (then the panes show their texts only).
std::shared_ptr<PageView> create_page_view(HWND parent, std::string page_name,
                                           PageMessageCallback callback);

}  // namespace corvanel::shell
