#pragma once
// OpenSSL, loaded when a TLS port is first used instead of linked: a
// program that never meets a +tls:// port neither maps nor binds the two
// libraries (about 5000 relocations at every start otherwise). The
// headers give only the types and prototypes; every call goes through the
// table below, filled from the system's libssl.so.3 and libcrypto.so.3.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "platform/outcome.h"

namespace orderkit::serial {

// Every OpenSSL function the client and the simulator's listener call.
// OpenSSL's macros (SSL_CTX_set_mode and the like) are spelt out as the
// control calls they stand for, so that nothing binds at link time.
#define ORDERKIT_TLS_CALLS(X)           \
  X(TLS_client_method)                  \
  X(TLS_server_method)                  \
  X(SSL_CTX_new)                        \
  X(SSL_CTX_free)                       \
  X(SSL_CTX_ctrl)                       \
  X(SSL_CTX_set_options)                \
  X(SSL_CTX_set_verify)                 \
  X(SSL_CTX_get_cert_store)             \
  X(SSL_CTX_set_default_verify_paths)   \
  X(SSL_CTX_set_client_cert_cb)         \
  X(SSL_CTX_use_certificate)            \
  X(SSL_CTX_use_PrivateKey)             \
  X(SSL_CTX_use_certificate_chain_file) \
  X(SSL_CTX_use_PrivateKey_file)        \
  X(SSL_CTX_check_private_key)          \
  X(SSL_new)                            \
  X(SSL_free)                           \
  X(SSL_set_bio)                        \
  X(SSL_set_fd)                         \
  X(SSL_get0_param)                     \
  X(SSL_ctrl)                           \
  X(SSL_set1_host)                      \
  X(SSL_set_ex_data)                    \
  X(SSL_get_ex_data)                    \
  X(SSL_connect)                        \
  X(SSL_accept)                         \
  X(SSL_get_error)                      \
  X(SSL_get_verify_result)              \
  X(SSL_version)                        \
  X(SSL_read)                           \
  X(SSL_peek)                           \
  X(SSL_write)                          \
  X(SSL_pending)                        \
  X(SSL_shutdown)                       \
  X(ERR_get_error)                      \
  X(ERR_reason_error_string)            \
  X(ERR_clear_error)                    \
  X(BIO_meth_new)                       \
  X(BIO_meth_set_write)                 \
  X(BIO_meth_set_read)                  \
  X(BIO_meth_set_ctrl)                  \
  X(BIO_get_new_index)                  \
  X(BIO_new)                            \
  X(BIO_free)                           \
  X(BIO_new_mem_buf)                    \
  X(BIO_get_data)                       \
  X(BIO_set_data)                       \
  X(BIO_set_init)                       \
  X(BIO_set_flags)                      \
  X(BIO_clear_flags)                    \
  X(PEM_read_bio_X509)                  \
  X(PEM_read_bio_X509_AUX)              \
  X(PEM_read_bio_PrivateKey)            \
  X(X509_free)                          \
  X(X509_STORE_add_cert)                \
  X(X509_VERIFY_PARAM_set1_ip_asc)      \
  X(X509_verify_cert_error_string)      \
  X(EVP_PKEY_free)                      \
  X(OPENSSL_thread_stop)

struct TlsLibrary {
#define ORDERKIT_TLS_MEMBER(name) decltype(&::name) name = nullptr;
  ORDERKIT_TLS_CALLS(ORDERKIT_TLS_MEMBER)
#undef ORDERKIT_TLS_MEMBER
};

// The system's OpenSSL, loaded at the first call and kept for the rest of
// the run (every later call answers the same). When it cannot be loaded:
// ELIBACC and words for the user, e.g. "TLS library libssl.so.3 not found:
// install libssl3".
platform::OutcomeOf<const TlsLibrary*> Tls();

// Loads the two libraries of these file names (what Tls does with the
// system's names); fails as above.
platform::OutcomeOf<std::unique_ptr<TlsLibrary>> LoadTlsLibrary(const std::string& ssl_name,
                                                                const std::string& crypto_name);

// Frees what OpenSSL keeps for the calling thread (its error queue). A
// thread that used TLS calls it before it reports its end: OpenSSL would
// free it only once the thread is gone, which may be after the program.
void StopTlsThread();

// The reason of OpenSSL's latest error on this thread, without its codes
// and file names; the queue is emptied.
std::string LastTlsReason(const TlsLibrary& tls);

}  // namespace orderkit::serial
