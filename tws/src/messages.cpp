#include "tws/messages.hpp"

namespace tws {

bool ErrorMessage::is_warning() const {
  return (code >= 2100 && code <= 2199) || code == 399 || (code >= 1100 && code <= 1102) ||
         code == 1300;
}

}  // namespace tws
