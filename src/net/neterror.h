#pragma once
// Error values that scripts and the server-facing code see. The client keeps the
// numbers of the platform it was designed for: socket errors of the system category
// are reported with their Windows socket numbers (a time-out is 10060, an aborted
// operation 995); asio's own categories (end of file is 2) keep their values.
#include <string>
#include <system_error>

namespace net {

int errorValue(const std::error_code& error);
std::string errorMessage(const std::error_code& error);

} // namespace net
