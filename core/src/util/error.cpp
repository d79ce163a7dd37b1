#include "util/error.h"

#include <fmt/format.h>

namespace corvanel {

CoreError CoreError::database(int code, std::string message) {
  return {Database{code, std::move(message)}};
}

CoreError CoreError::io(std::string message) { return {Io{std::nullopt, std::move(message)}}; }

CoreError CoreError::io(std::error_code code) {
  return {Io{code.value(), code.message()}};
}

CoreError CoreError::io_os(int os_code, std::string system_message) {
  return {Io{os_code, std::move(system_message)}};
}

CoreError CoreError::invalid_data(std::string description, std::optional<std::size_t> line,
                                  std::optional<std::size_t> column) {
  return {InvalidData{std::move(description), line, column}};
}

CoreError CoreError::message(std::string text) { return {Message{std::move(text)}}; }

CoreError CoreError::cancelled() { return {Cancelled{}}; }

std::string CoreError::format_message() const {
  struct Visitor {
    std::string operator()(const Database& e) const { return "Database error: " + e.message; }
    std::string operator()(const Io& e) const {
      if (e.os_code) return fmt::format("{} (os error {})", e.message, *e.os_code);
      return e.message;
    }
    std::string operator()(const InvalidData& e) const {
      std::string text = "Invalid data: " + e.description;
      if (e.line && e.column) text += fmt::format(" at line {} column {}", *e.line, *e.column);
      return text;
    }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const Cancelled&) const { return "Cancelled"; }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace corvanel
