/*
 * Keeps the process-wide download hosts behind a mutex and builds service addresses from them.
 * Stored settings are read into a fresh ServiceHosts, each value checked on its own, and take
 * effect only once passed to use_service_hosts. The address builders work solely on the hosts they
 * are given, so they take no lock and don't see later changes.
 */
#include "library/service_hosts.h"

#include <mutex>

#include "scripture/setting_store.h"
#include <fmt/format.h>

#include "util/log.h"

namespace corvanel {
namespace {

struct CurrentHosts {
  std::mutex lock;
  ServiceHosts hosts;
};

// The function-local static is constructed on first use, so it is ready even for code that runs
// during static initialisation.
CurrentHosts& current() {
  static CurrentHosts instance;
  return instance;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

void read_host(Store& store, std::string_view key, std::string& host) {
  // A failed read and a missing setting are both silent; only a value that is present but unusable
  // is logged.
  auto stored = load_setting(store, key);
  if (!stored || !*stored) return;
  auto text = parse_json_string(**stored);
  if (!text || !is_plain_host_name(*text)) {
    log_message("WARN", fmt::format("Ignoring the setting {}: not a host name", key));
    return;
  }
  host = std::move(*text);
}

}  // namespace

// Returns a copy made under the lock, so callers can use it while another thread replaces the
// hosts.
ServiceHosts service_hosts() {
  CurrentHosts& hosts = current();
  std::lock_guard guard(hosts.lock);
  return hosts.hosts;
}

void use_service_hosts(ServiceHosts replacement) {
  CurrentHosts& hosts = current();
  std::lock_guard guard(hosts.lock);
  hosts.hosts = std::move(replacement);
}

// Everything after the first colon must be one to five digits, so "host:8080" passes while
// "host:", "host:80/x" and "a:1:2" fail. The name may not start with a dot or hyphen.
bool is_plain_host_name(std::string_view host) {
  const std::size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (name.empty() || name.front() == '.' || name.front() == '-') return false;
  for (char c : name) {
    if (!is_host_char(c)) return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

ServiceHosts read_service_hosts(Store& store) {
  ServiceHosts hosts;
  read_host(store, EBIBLE_HOST_KEY, hosts.ebible);
  read_host(store, GUTENBERG_HOST_KEY, hosts.gutenberg);
  return hosts;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position without moving start forward, so the loop would
  // never end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;) {
    out.append(text.substr(start, at - start)).append(to);
    // Continuing after the match makes matches non-overlapping: replacing "aa" by "b" in "aaa"
    // gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string fill_host_placeholders(std::string_view text, const ServiceHosts& hosts) {
  return replace_all(replace_all(text, EBIBLE_HOST_PLACEHOLDER, hosts.ebible),
                     GUTENBERG_HOST_PLACEHOLDER, hosts.gutenberg);
}

std::string ebible_catalog_url(const ServiceHosts& hosts) {
  return "https://" + hosts.ebible + "/Scriptures/translations.csv";
}

std::string ebible_epub_url_pattern(const ServiceHosts& hosts) {
  return "https://" + hosts.ebible + "/epub/{id}.epub";
}

std::string ebible_details_url(const ServiceHosts& hosts, std::string_view id) {
  return "https://" + hosts.ebible + "/find/details.php?id=" + std::string(id);
}

}  // namespace corvanel
