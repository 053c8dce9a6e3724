// A throw-away self-signed certificate for 127.0.0.1 and a server context
// presenting it.
#pragma once

#include <string>

#include <openssl/ssl.h>

namespace vexmoor::testing {

class TestTlsIdentity {
 public:
  // Writes the certificate as PEM to `cert_path` (usable as SSL_CERT_FILE).
  explicit TestTlsIdentity(const std::string& cert_path);
  ~TestTlsIdentity();
  TestTlsIdentity(const TestTlsIdentity&) = delete;
  TestTlsIdentity& operator=(const TestTlsIdentity&) = delete;

  SSL_CTX* server_context() const { return context_; }

 private:
  SSL_CTX* context_ = nullptr;
};

}  // namespace vexmoor::testing
