#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Why a Crypter operation failed. The domain tells the step: "CrypterError"
// for an unusable pass phrase, "EncryptionError" / "DecryptionError" for the
// cipher itself (code: the OpenSSL error code, or -1 when it gave none;
// -3 when the crypto library cannot be loaded).
struct CrypterError
{
    QString domain;
    int code = 0;
    QString description;
};

// AES-128-CBC with PKCS#7 padding and an all-zero IV, keyed by the first 16
// bytes of the UTF-8 pass phrase: the cipher of set files. Make one, call one
// operation, drop it. The pass phrase never appears in an error or a log line.
class Crypter
{
public:
    Crypter() = default;

    std::optional<QByteArray> encrypt(const QByteArray &data, const QString &key, CrypterError *error = nullptr) const;
    std::optional<QByteArray> decrypt(const QByteArray &data, const QString &key, CrypterError *error = nullptr) const;

private:
    enum class Operation { Encrypt, Decrypt };
    static std::optional<QByteArray> crypt(const QByteArray &data, const QString &key, Operation operation,
                                           const QString &errorDomain, CrypterError *error);
};
