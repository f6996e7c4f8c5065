// The quillark executable itself, started as a user starts it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QDir>
#include <fstream>
#include <sys/stat.h>

namespace {

TEST(ProgramStart, BadHostsFileEndsTheProgramWithItsMessage) {
  struct Case {
    const char* name;
    const char* line;
  };
  // A null line: the name is no regular file (a directory, a FIFO that no
  // one writes, which must not hold up the start).
  const Case cases[] = {{"unknown role", "NoSuchHost=example.localhost\n"},
                        {"malformed line", "MakerSiteHost\n"},
                        {"directory", nullptr},
                        {"fifo", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString hosts = dir.filePath("hosts");
    if (c.line != nullptr) std::ofstream(hosts.toStdString()) << c.line;
    else if (std::string(c.name) == "directory") ASSERT_TRUE(QDir().mkdir(hosts));
    else ASSERT_EQ(::mkfifo(hosts.toLocal8Bit().constData(), 0600), 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLARK_HOSTS", hosts);
    env.insert("QT_QPA_PLATFORM", "offscreen");  // where no one could close a box
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUILLARK_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const bool ended = program.waitForFinished(60000);
    if (!ended) program.kill();
    ASSERT_TRUE(ended) << "the program waited instead of ending";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains(hosts.toLocal8Bit()));
  }
}

}  // namespace
