/*
 * Keeps the process's one maker of page views and calls it for each page asked for.
 */
#include "shell/page_view.h"

#include <utility>

namespace corvanel::shell {

namespace {

PageViewFactory& factory() {
  static PageViewFactory current;
  return current;
}

}  // namespace

PageViewFactory set_page_view_factory(PageViewFactory next) {
  // The old factory is moved out and returned, so a second call can put it back.
  return std::exchange(factory(), std::move(next));
}

std::shared_ptr<PageView> create_page_view(HWND parent, std::string page_name,
                                           PageMessageCallback callback) {
  const PageViewFactory& make = factory();
  if (!make) return nullptr;
  return make(parent, std::move(page_name), std::move(callback));
}

}  // namespace corvanel::shell
