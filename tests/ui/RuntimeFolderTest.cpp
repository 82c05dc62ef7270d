#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "platform/window/qt/RuntimeFolder.h"

// Without XDG_RUNTIME_DIR the program gives Qt a folder of its own for as long as Qt starts, and
// nothing of it stays; Qt says nothing about it.

namespace {

QStringList g_messages;

void Record(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& strText) {
  g_messages << strText;
}

QString Variable() { return QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")); }

}  // namespace

class RuntimeFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(m_tmp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    g_messages.clear();
    m_previousHandler = qInstallMessageHandler(Record);
  }
  void cleanup() {
    qInstallMessageHandler(m_previousHandler);
    qunsetenv("XDG_RUNTIME_DIR");
    QDir(m_tmp.path()).removeRecursively();
    QDir().mkpath(m_tmp.path());
  }

  void namesAPrivateFolderWhileQtStarts() {
    const RuntimeFolder folder;
    const QString strPath = Variable();
    QVERIFY2(strPath.startsWith(m_tmp.path() + '/'), qPrintable(strPath));
    struct stat status {};
    QCOMPARE(::lstat(QFile::encodeName(strPath).constData(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_mode & 07777, mode_t{0700});
    QCOMPARE(status.st_uid, ::geteuid());
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), strPath);
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
    folder.Vacate();
    QVERIFY(!QFileInfo::exists(strPath));
  }

  // What has the folder's name when the object goes, and whether it stays.
  void onlyAnEmptyFolderOfItsOwnGoes_data() {
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("bStays");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("Qt's folder again") << "qt" << false;
    QTest::newRow("a folder with a file in it") << "full" << true;
    QTest::newRow("a symbolic link to a folder") << "link" << true;
    QTest::newRow("a file") << "file" << true;
  }
  void onlyAnEmptyFolderOfItsOwnGoes() {
    QFETCH(QString, taken);
    QFETCH(bool, bStays);
    QString strPath;
    {
      const RuntimeFolder folder;
      strPath = Variable();
      folder.Vacate();
      const QByteArray path = QFile::encodeName(strPath);
      if (taken == "qt") QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), strPath);
      if (taken == "full") QVERIFY(QDir().mkdir(strPath) && QFile(strPath + "/socket").open(QIODevice::WriteOnly));
      if (taken == "link") QCOMPARE(::symlink(QFile::encodeName(m_tmp.path()).constData(), path.constData()), 0);
      if (taken == "file") QVERIFY(QFile(strPath).open(QIODevice::WriteOnly));
    }
    struct stat status {};
    QCOMPARE(::lstat(QFile::encodeName(strPath).constData(), &status) == 0, bStays);
    QVERIFY2(qgetenv("XDG_RUNTIME_DIR").isNull(), "the variable is unset again");
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
  }

  void setVariableIsLeftAlone() {
    const QString strOwn = m_tmp.path() + "/own";
    QVERIFY(QDir().mkdir(strOwn));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(strOwn));
    {
      const RuntimeFolder folder;
      QCOMPARE(Variable(), strOwn);
      folder.Vacate();
    }
    QCOMPARE(Variable(), strOwn);
    QVERIFY(QFileInfo(strOwn).isDir());
    QCOMPARE(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"own"});
  }

  // Where no folder can be made, Qt's own way stays: nothing is pretended. (A TMPDIR that is a
  // file: Qt takes a missing one for /tmp, and root may write anywhere.)
  void noFolderWhereNoneCanBeMade() {
    const QString strFile = m_tmp.path() + "/file";
    QVERIFY(QFile(strFile).open(QIODevice::WriteOnly));
    qputenv("TMPDIR", QFile::encodeName(strFile));
    const RuntimeFolder folder;
    QVERIFY(qgetenv("XDG_RUNTIME_DIR").isNull());
  }

 private:
  QTemporaryDir m_tmp;
  QtMessageHandler m_previousHandler = nullptr;
};

QTEST_APPLESS_MAIN(RuntimeFolderTest)
#include "RuntimeFolderTest.moc"
