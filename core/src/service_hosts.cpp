#include "service_hosts.h"

namespace corvanel {

const ServiceHosts& service_hosts() {
  static const ServiceHosts hosts;
  return hosts;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;) {
    out.append(text.substr(start, at - start)).append(to);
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
