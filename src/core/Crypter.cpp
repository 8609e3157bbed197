#include "Crypter.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

// File workers are not waited for at quit (a stalled share must not hold it
// up), so one may still be decrypting while the process exits: OpenSSL keeps
// its state until then instead of freeing it from an exit handler.
[[maybe_unused]] const bool kCryptoKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

constexpr int kKeyLength = 16;
constexpr int kBlockSize = 16;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Wipes the key bytes when the operation ends, whichever way it ends.
struct KeyBytes
{
    QByteArray bytes;
    ~KeyBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

void setError(CrypterError *error, const QString &domain, int code, const QString &description)
{
    if (error)
        *error = CrypterError{domain, code, description};
}

// Takes the oldest queued OpenSSL error and clears the rest, so that no stale
// error is left for the next caller on this thread.
void setOpenSslError(CrypterError *error, const QString &domain, const char *step)
{
    const unsigned long code = ERR_get_error();
    QString description = QString::fromLatin1(step);
    if (code != 0) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        description += QStringLiteral(": ") + QString::fromLatin1(text);
    }
    ERR_clear_error();
    setError(error, domain, code != 0 ? int(code & INT_MAX) : -1, description);
}

} // namespace

std::optional<QByteArray> Crypter::encrypt(const QByteArray &data, const QString &key, CrypterError *error) const
{
    return crypt(data, key, Operation::Encrypt, QStringLiteral("EncryptionError"), error);
}

std::optional<QByteArray> Crypter::decrypt(const QByteArray &data, const QString &key, CrypterError *error) const
{
    return crypt(data, key, Operation::Decrypt, QStringLiteral("DecryptionError"), error);
}

std::optional<QByteArray> Crypter::crypt(const QByteArray &data, const QString &key, Operation operation,
                                         const QString &errorDomain, CrypterError *error)
{
    // UTF-8 encoding of a QString cannot fail (unpaired surrogates become
    // U+FFFD), so "Key encoding failed" (code -1) is never raised here.
    KeyBytes keyBytes{key.toUtf8()};
    // Only the first 16 bytes are key; a shorter pass phrase would leave part
    // of the key undefined, so it is refused.
    if (keyBytes.bytes.size() < kKeyLength) {
        setError(error, QStringLiteral("CrypterError"), -2, QStringLiteral("Key shorter than 16 bytes"));
        return std::nullopt;
    }
    // The cipher takes int lengths, and the output may grow by one block.
    if (data.size() > qsizetype(INT_MAX - kBlockSize)) {
        setError(error, errorDomain, -1, QStringLiteral("Input too large"));
        return std::nullopt;
    }

    const unsigned char iv[kBlockSize] = {};
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        setOpenSslError(error, errorDomain, "Cannot create cipher context");
        return std::nullopt;
    }
    const int encrypt = operation == Operation::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                          reinterpret_cast<const unsigned char *>(keyBytes.bytes.constData()), iv, encrypt)
        != 1) {
        setOpenSslError(error, errorDomain, "Cannot set up the cipher");
        return std::nullopt;
    }
    // PKCS#7 padding is the EVP default; said here because the format needs it.
    EVP_CIPHER_CTX_set_padding(context.get(), 1);

    QByteArray output(data.size() + kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                         int(data.size()))
        != 1) {
        setOpenSslError(error, errorDomain, "Cipher update failed");
        return std::nullopt;
    }
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        setOpenSslError(error, errorDomain,
                        encrypt ? "Cipher final block failed" : "Bad padding or length (wrong key or damaged data)");
        return std::nullopt;
    }
    output.truncate(written + finalWritten);
    return output;
}
