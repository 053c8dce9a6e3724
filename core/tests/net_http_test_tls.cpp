#include "net_http_test_tls.hpp"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace vexmoor::testing {
namespace {

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr) throw std::runtime_error("test TLS: bad extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

TestTlsIdentity::TestTlsIdentity(const std::string& cert_path) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vexmoor test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
  X509_sign(cert, key, EVP_sha256());

  FILE* file = std::fopen(cert_path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("test TLS: cannot write " + cert_path);
  PEM_write_X509(file, cert);
  std::fclose(file);

  // OpenSSL writes with send() without MSG_NOSIGNAL: a client that hangs up
  // while the server still writes (a refused redirect, a close_notify) must
  // not end the whole test program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  context_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context_, cert);
  SSL_CTX_use_PrivateKey(context_, key);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TestTlsIdentity::~TestTlsIdentity() { SSL_CTX_free(context_); }

}  // namespace vexmoor::testing
