// The error type of Ferret: an operation on a file that failed in a way the user must hear of.
// Handlers let it escape to the one error report; what() is the text shown.
#pragma once

#include <stdexcept>

namespace ferret {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace ferret
