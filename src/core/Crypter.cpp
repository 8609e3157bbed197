#include "Crypter.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <QString>

#include <climits>
#include <dlfcn.h>
#include <memory>

namespace {

// The crypto library is loaded when a set file is first encrypted or
// decrypted, not at every start: the Login window does not wait for it.
struct CryptoLibrary
{
    decltype(&OPENSSL_init_crypto) initCrypto = nullptr;
    decltype(&EVP_CIPHER_CTX_new) contextNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) contextFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
    decltype(&EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&EVP_CipherUpdate) cipherUpdate = nullptr;
    decltype(&EVP_CipherFinal_ex) cipherFinal = nullptr;
    decltype(&EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;
    decltype(&ERR_get_error) getError = nullptr;
    decltype(&ERR_error_string_n) errorString = nullptr;
    decltype(&ERR_clear_error) clearError = nullptr;
    QString loadError;

    template<typename F>
    void resolve(void *handle, F &function, const char *name)
    {
        function = reinterpret_cast<F>(::dlsym(handle, name));
        if (!function && loadError.isEmpty())
            loadError = QStringLiteral("%1 not found in %2").arg(QLatin1String(name), QLatin1String(VELMORA_LIBCRYPTO));
    }

    CryptoLibrary()
    {
        void *handle = ::dlopen(VELMORA_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = ::dlerror();
            loadError = QStringLiteral("Cannot load %1: %2")
                            .arg(QLatin1String(VELMORA_LIBCRYPTO), QString::fromLocal8Bit(why ? why : "unknown error"));
            return;
        }
        // Never unloaded.
        resolve(handle, initCrypto, "OPENSSL_init_crypto");
        resolve(handle, contextNew, "EVP_CIPHER_CTX_new");
        resolve(handle, contextFree, "EVP_CIPHER_CTX_free");
        resolve(handle, setPadding, "EVP_CIPHER_CTX_set_padding");
        resolve(handle, cipherInit, "EVP_CipherInit_ex");
        resolve(handle, cipherUpdate, "EVP_CipherUpdate");
        resolve(handle, cipherFinal, "EVP_CipherFinal_ex");
        resolve(handle, aes128Cbc, "EVP_aes_128_cbc");
        resolve(handle, cleanse, "OPENSSL_cleanse");
        resolve(handle, getError, "ERR_get_error");
        resolve(handle, errorString, "ERR_error_string_n");
        resolve(handle, clearError, "ERR_clear_error");
        // File workers are not waited for at quit (a stalled share must not
        // hold it up), so one may still be decrypting while the process
        // exits: OpenSSL keeps its state until then instead of freeing it
        // from an exit handler.
        if (loadError.isEmpty() && initCrypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
            loadError = QStringLiteral("Cannot initialise %1").arg(QLatin1String(VELMORA_LIBCRYPTO));
    }

    bool ok() const { return loadError.isEmpty(); }
};

// Loaded once, by the first caller of any thread.
const CryptoLibrary &crypto()
{
    static const CryptoLibrary library;
    return library;
}

constexpr int kKeyLength = 16;
constexpr int kBlockSize = 16;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { crypto().contextFree(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Wipes the key bytes when the operation ends, whichever way it ends.
struct KeyBytes
{
    QByteArray bytes;
    ~KeyBytes()
    {
        if (bytes.isEmpty())
            return;
        if (crypto().ok()) {
            crypto().cleanse(bytes.data(), size_t(bytes.size()));
        } else {
            volatile char *p = bytes.data();
            for (qsizetype i = 0; i < bytes.size(); ++i)
                p[i] = 0;
        }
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
    const unsigned long code = crypto().getError();
    QString description = QString::fromLatin1(step);
    if (code != 0) {
        char text[256] = {};
        crypto().errorString(code, text, sizeof text);
        description += QStringLiteral(": ") + QString::fromLatin1(text);
    }
    crypto().clearError();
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

    const CryptoLibrary &library = crypto();
    if (!library.ok()) {
        setError(error, errorDomain, -3, library.loadError);
        return std::nullopt;
    }

    const unsigned char iv[kBlockSize] = {};
    const CipherContext context(library.contextNew());
    if (!context) {
        setOpenSslError(error, errorDomain, "Cannot create cipher context");
        return std::nullopt;
    }
    const int encrypt = operation == Operation::Encrypt ? 1 : 0;
    if (library.cipherInit(context.get(), library.aes128Cbc(), nullptr,
                          reinterpret_cast<const unsigned char *>(keyBytes.bytes.constData()), iv, encrypt)
        != 1) {
        setOpenSslError(error, errorDomain, "Cannot set up the cipher");
        return std::nullopt;
    }
    // PKCS#7 padding is the EVP default; said here because the format needs it.
    library.setPadding(context.get(), 1);

    QByteArray output(data.size() + kBlockSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    if (library.cipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                         int(data.size()))
        != 1) {
        setOpenSslError(error, errorDomain, "Cipher update failed");
        return std::nullopt;
    }
    int finalWritten = 0;
    if (library.cipherFinal(context.get(), out + written, &finalWritten) != 1) {
        setOpenSslError(error, errorDomain,
                        encrypt ? "Cipher final block failed" : "Bad padding or length (wrong key or damaged data)");
        return std::nullopt;
    }
    output.truncate(written + finalWritten);
    return output;
}
