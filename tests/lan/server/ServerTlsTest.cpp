// The server's TLS ports (no caller in the system uses them, but the option exists and works).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TempHome.h"
#include "lan/http/server/mg_server.h"
#include "platform/foundation/Log.h"

namespace {

// A self-signed certificate and its key in one PEM file.
bool writeSelfSigned(const std::string& path) {
    // Builds the credentials in memory and leaves them as a file, because the server option tested
    // below takes a path.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!key || !cert) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    // Both offsets count seconds from now, so the certificate is valid at once and for one hour,
    // longer than the test needs.
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed. The signature
    // covers every field, so signing has to come after all the setters.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(path.c_str(), "w");
    // A null cipher writes the key unencrypted, so no passphrase is asked for when the file is
    // loaded.
    bool ok = f && PEM_write_X509(f, cert) && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (f) std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TEST(ServerTls, ATlsPortServesTheSameHooks) {
    kvtest::TempHome home;
    core::setLogEnabled(false);
    std::string pem = home.path() + "/server.pem";
    ASSERT_TRUE(writeSelfSigned(pem));
    mg_context* ctx = mg_start();
    ASSERT_NE(ctx, nullptr);
    mg_set_log_callback(ctx, [](mg_connection*, const char*) {});
    mg_set_get_callback(
        ctx,
        [](mg_connection* c, const mg_request_info* ri, void*) {
            mg_printf(c, "HTTP/1.1 200 OK\r\n\r\n%s", ri->uri);
            // The reply carries no Content-Length. The client below reads until the stream ends,
            // so it depends on the connection being finished here.
            finish_connection(c);
        },
        nullptr);
    // A file that does not exist is refused with 0, and the context still accepts a good one
    // afterwards.
    EXPECT_EQ(mg_set_option(ctx, "ssl_cert", (home.path() + "/missing.pem").c_str()), 0);
    ASSERT_EQ(mg_set_option(ctx, "ssl_cert", pem.c_str()), 1);
    // The certificate is in place before the port opens. Port 0 lets the system choose a free one,
    // and the "s" suffix asks for TLS.
    ASSERT_EQ(mg_set_option(ctx, "ports", "127.0.0.1:0s"), 1);
    int port = mg_get_listening_port(ctx);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    SSL_CTX* cctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(cctx);
    SSL_set_fd(ssl, fd);
    // An OpenSSL client context does not verify the server's certificate by default, so the
    // handshake succeeds with a self-signed one.
    ASSERT_EQ(SSL_connect(ssl), 1);
    std::string req = "GET /secure HTTP/1.1\r\n\r\n";
    SSL_write(ssl, req.data(), static_cast<int>(req.size()));
    std::string reply;
    char buf[512];
    int n;
    while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\n\r\n/secure");
    SSL_free(ssl);
    SSL_CTX_free(cctx);
    close(fd);
    mg_stop(ctx);
    core::setLogEnabled(true);
}

}  // namespace
