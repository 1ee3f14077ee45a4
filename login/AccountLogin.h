#pragma once

#include <string>
#include <vector>

namespace wyn {

// Sends the three login values of a decrypted login blob (host, port, three values) to its
// account server and reads one reply. Returns only when the server accepted (reply code
// 1000): partnerCode is then 1002 and gameCommandLine the reply text. Every other outcome
// shows its message ("Close client") and ends the process with exit code 0.
void AccountLogin(const std::vector<std::string>& fields);

// The reply code: the C library's integer reading of at most the first four characters.
int ReplyCode(const std::string& reply);
// The message for a refused login.
const char* RefusalMessage(int replyCode);

}  // namespace wyn
