// ComError: a failure that carries an automation result code and a message.
//
// Thrown by conversions and by operations that fail in a way a caller at an
// automation boundary must report (the boundary turns it into an error reply
// carrying the code and the message). Plain value type; any thread.
#pragma once

#include <stdexcept>
#include <string>

#include "com/hresult.h"

namespace com {

class ComError : public std::runtime_error {
 public:
  ComError(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}

  HRESULT code() const { return code_; }

 private:
  HRESULT code_;
};

// The result code an automation boundary reports for a failure: the failure's
// own code when it carries a negative one, else E_UNEXPECTED.
HRESULT ResultCodeOf(const std::exception& failure);

}  // namespace com
