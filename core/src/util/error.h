// CoreError: the one error type of core operations, and Result<T>, the value-or-error they return.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

namespace corvanel {

struct CoreError {
  // An SQLite result code with SQLite's message, or the database layer's own failure (code -1).
  struct Database {
    int code = -1;
    std::string message;
  };
  // An operating-system I/O failure. os_code is set when the system gave one; its text then is
  // the system's message for that code.
  struct Io {
    std::optional<int> os_code;
    std::string message;
  };
  // A JSON text that cannot be read into (or a value that cannot be written as) the expected shape.
  struct InvalidData {
    std::string description;
    std::optional<std::size_t> line;
    std::optional<std::size_t> column;
  };
  struct Message {
    std::string text;
  };
  struct Cancelled {};

  std::variant<Database, Io, InvalidData, Message, Cancelled> value;

  static CoreError database(int code, std::string message);
  static CoreError io(std::string message);
  static CoreError io(std::error_code code);
  static CoreError io_os(int os_code, std::string system_message);
  static CoreError invalid_data(std::string description, std::optional<std::size_t> line = {},
                                std::optional<std::size_t> column = {});
  static CoreError message(std::string text);
  static CoreError cancelled();

  bool is_database() const { return std::holds_alternative<Database>(value); }
  bool is_io() const { return std::holds_alternative<Io>(value); }
  bool is_invalid_data() const { return std::holds_alternative<InvalidData>(value); }
  bool is_message() const { return std::holds_alternative<Message>(value); }
  bool is_cancelled() const { return std::holds_alternative<Cancelled>(value); }

  // The text users see in message boxes, status lines and the log.
  std::string format_message() const;
};

template <typename T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError error) {
  return std::unexpected<CoreError>(std::move(error));
}

}  // namespace corvanel
