#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace velmora::test {

// Gives the whole test process a fresh home: HOME and the XDG folders point
// into a temporary folder before the application object exists, so no test
// can read or write the real user's files.
class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    static QString path();          // the temporary home
    static QString fixture(const QString &name); // tests/fixtures/<name>
    static QString buildDir();      // the CMake build folder
    // Writes `content` to the file `relative` in the home, making its
    // folders; its path, empty when it cannot be written.
    static QString writeFile(const QString &relative, const QByteArray &content);

private:
    QTemporaryDir m_dir;
};

} // namespace velmora::test

// QTEST_MAIN with the temporary home set up first.
#define VELMORA_TEST_MAIN(TestObject) \
    QTEST_MAIN_WRAPPER(TestObject, ::velmora::test::TestHome velmoraTestHome; QTEST_MAIN_SETUP())
#define VELMORA_TEST_GUILESS_MAIN(TestObject) \
    QTEST_MAIN_WRAPPER(TestObject, ::velmora::test::TestHome velmoraTestHome; \
                       QTEST_QAPP_SETUP(QCoreApplication))
