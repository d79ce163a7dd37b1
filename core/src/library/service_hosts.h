// Host names of the two services that translations are downloaded from. Every address of the
// built-in catalogue and of the downloaded eBible list is built from these values, so a service
// that moves is one change to its host rather than an edit of thirty addresses.
#pragma once

#include <string>
#include <string_view>

#include "scripture/store.h"

namespace corvanel {

struct ServiceHosts {
  std::string ebible = "ebible.org";
  std::string gutenberg = "www.gutenberg.org";
};

// Settings that move a service to another host; each holds a JSON string.
inline constexpr std::string_view EBIBLE_HOST_KEY = "services.ebibleHost";
inline constexpr std::string_view GUTENBERG_HOST_KEY = "services.gutenbergHost";

// The hosts this process uses: the defaults above until use_service_hosts replaces them.
ServiceHosts service_hosts();
// Start-up hands over the stored hosts before anything builds an address; the built-in
// catalogue fills its addresses once, on first use, and keeps them.
void use_service_hosts(ServiceHosts hosts);

// The hosts from the settings. A value that is missing, unreadable or not a plain host name
// (letters, digits, dots and hyphens, with an optional port) keeps its default: a restored
// backup must not be able to slip a path or a user name into a download address.
ServiceHosts read_service_hosts(Store& store);
bool is_plain_host_name(std::string_view host);

// Placeholders that the embedded catalogue writes in place of a host.
inline constexpr std::string_view EBIBLE_HOST_PLACEHOLDER = "{ebibleHost}";
inline constexpr std::string_view GUTENBERG_HOST_PLACEHOLDER = "{gutenbergHost}";

// text with every host placeholder replaced by its host.
std::string fill_host_placeholders(std::string_view text, const ServiceHosts& hosts);

// Addresses on the eBible service.
std::string ebible_catalog_url(const ServiceHosts& hosts);
std::string ebible_epub_url_pattern(const ServiceHosts& hosts);  // with "{id}"
std::string ebible_details_url(const ServiceHosts& hosts, std::string_view id);

// Every occurrence of from in text replaced by to, scanning left to right without rescanning
// what was put in.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace corvanel
