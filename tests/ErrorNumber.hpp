#pragma once
// The error number a call raises, shared by the tests of the refusing services.
#include "console/FatalError.hpp"

namespace quillmor {

// The number of the FatalError the call raises, 0 when it raises none.
inline int errorNumberOf(auto call) {
  try {
    call();
  } catch (const FatalError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace quillmor
