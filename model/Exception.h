#pragma once

#include <stdexcept>
#include <string>

namespace korvane {

// Base of every failure the engine raises; what() is the text the user sees.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
class EXmlError : public Exception {
public:
    using Exception::Exception;
};

} // namespace korvane
