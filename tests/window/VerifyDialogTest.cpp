// The client verification dialog on the offscreen platform.
#include <QProgressBar>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "manifest/FileDigest.h"
#include "tests/support/TempDir.h"
#include "tests/window/Scenarios.h"
#include "ui/CVerifyDlg.h"
#include "ui/QtMessages.h"

namespace wyn::test {

namespace {

// Three client files and a VerInfo.rec that lists them with their digests.
void MakeInstalledClient() {
  // The first line of the record stands alone, before the file lines; each following line gives a
  // name, the digest of the content written just above it, and 14.
  std::string record = "run_dest\r\n";
  for (const char* name : {"a.txt", "b.txt", "data/c.bin"}) {
    WriteFile(name, std::string("content of ") + name);
    char digest[kDigestTextSize];
    GetFileDigest(name, digest);
    record += std::string(name) + "," + digest + ",14\r\n";
  }
  WriteFile("VerInfo.rec", record);
  WriteFile("ver.rec", "1.0.3\r\n");
}

}  // namespace

class VerifyDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before each test function, so every test starts with an empty list and sees
  // only the message boxes its own dialog shows.
  void init() {
    messages.clear();
    SetMessageBoxObserver([this](const std::string& text, const std::string&, const std::string&) { messages << QString::fromStdString(text); });
  }
  // The observer captures this, so it is removed after each test rather than left writing into a
  // test object that main later deletes.
  void cleanup() { SetMessageBoxObserver({}); }

  void layoutAndCaptions() {
    ScopedWorkDir dir;
    MakeInstalledClient();
    CVerifyDlg dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Client verification"));
    auto* list = qobject_cast<QTreeWidget*>(dialog.Control(1007));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("File"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Status"));
    QCOMPARE(list->columnWidth(0), 150);
    QCOMPARE(list->columnWidth(1), 104);
    QVERIFY(dialog.Control(1)->isHidden() && !dialog.Control(1)->isEnabled());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    dialog.show();
    // The check starts about a second after the dialog appears, so after 700 ms the first title
    // must still be there; then the title changes and the dialog hides itself when all files
    // match.
    QTest::qWait(700);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Client verification"));  // the first second
    QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Check version of client. Please wait..."));
    QTRY_VERIFY(!dialog.isVisible());
  }

  void endsWhenEverythingMatches_data() {
    QTest::addColumn<bool>("onlyFirstLine");
    QTest::newRow("all files intact") << false;
    QTest::newRow("a VerInfo.rec with only its first line") << true;
  }
  void endsWhenEverythingMatches() {
    QFETCH(bool, onlyFirstLine);
    ScopedWorkDir dir;
    MakeInstalledClient();
    // A record with only its first line lists no files, so the check finds nothing to compare and
    // the progress bar is not checked in that row.
    if (onlyFirstLine) WriteFile("VerInfo.rec", "run_dest\r\n");
    const std::string record = ReadFile("VerInfo.rec");
    CVerifyDlg dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(messages, QStringList{"All files are updated!"});
    QCOMPARE(qobject_cast<QTreeWidget*>(dialog.Control(1007))->topLevelItemCount(), 0);
    auto* bar = qobject_cast<QProgressBar*>(dialog.Control(1000));
    // One step per listed file: a.txt, b.txt and data/c.bin give 3.
    if (!onlyFirstLine) QCOMPARE(bar->value(), 3);
    // A check that finds everything intact writes nothing: VerInfo.rec is byte for byte the same
    // and ver.rec is still there.
    QCOMPARE(ReadFile("VerInfo.rec"), record);
    QVERIFY(Exists("ver.rec"));
  }

  // From the dialog's first moment (the check starts a second later) until the check is done.
  void escIsRefusedUntilTheCheckIsDone() {
    ScopedWorkDir dir;
    MakeInstalledClient();
    // A large file keeps the verification busy for a while.
    { std::ofstream("big.bin").close(); }
    // Grows the empty file to 768 MiB (768 << 20), all zero bytes, whose digest is taken before
    // the dialog opens.
    std::filesystem::resize_file("big.bin", 768ull << 20);
    char digest[kDigestTextSize];
    GetFileDigest("big.bin", digest);
    WriteFile("VerInfo.rec", ReadFile("VerInfo.rec") + "big.bin," + digest + ",0\r\n");
    CVerifyDlg dialog;
    dialog.show();
    // Esc before the check has started must not close the dialog; QTRY_VERIFY then waits until the
    // check runs, and neither reject() nor Esc may end it while it does.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.Verifying());
    QTRY_VERIFY(dialog.Verifying());
    dialog.reject();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Verifying(), 30000);
    QCOMPARE(messages, QStringList{"All files are updated!"});
  }

  void endsTheProcess_data() {
    QTest::addColumn<bool>("haveRecord");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("one of three files damaged")
        << true << false << 0
        << QStringList{"row b.txt | Version does not match", "message Version verification completed. Please restart autopatch!"};
    QTest::newRow("no VerInfo.rec") << false << false << 255
                                    << QStringList{"message Failed to load document. Please restart client!"};
    // Without its mark the next update would not fetch the file: no "restart", and ver.rec stays.
    QTest::newRow("the marks cannot be written")
        << true << true << 99
        << QStringList{"row b.txt | Version does not match",
                       "message Version verification found damaged files, but could not mark them for the next update. | "
                       "cannot write VerInfo.rec: Read-only file system"};
  }
  void endsTheProcess() {
    QFETCH(bool, haveRecord);
    QFETCH(bool, readOnly);
    QFETCH(int, code);
    QFETCH(QStringList, seen);
    // unshare -m true only tells whether this machine allows a mount namespace at all.
    if (readOnly && RunCommand("unshare -m true") != 0) QSKIP("no mount namespace here for a read-only installation");
    ScopedWorkDir dir;
    MakeInstalledClient();
    // b.txt is damaged after its digest went into the record, and the record is kept to compare
    // against later.
    WriteFile("b.txt", "damaged");
    const std::string record = ReadFile("VerInfo.rec");
    if (!haveRecord) std::remove("VerInfo.rec");
    // A read-only installation: the folder bound read-only onto itself, in a mount namespace
    // of the scenario's own.
    const ScenarioResult result = RunScenarioProcess(
        "verify", readOnly ? "unshare -m sh -c 'mount --bind . . && mount -o remount,bind,ro . && cd . && exec \"$0\" \"$@\"'" : "");
    QCOMPARE(result.exitCode, code);
    // Each expected line may appear anywhere in the output, and the whole output is printed when
    // one is missing.
    for (const QString& line : seen) QVERIFY2(result.output.find(line.toStdString()) != std::string::npos, result.output.c_str());
    if (readOnly) {
      QCOMPARE(ReadFile("VerInfo.rec"), record);
      QVERIFY(Exists("ver.rec"));
    } else if (haveRecord) {
      QVERIFY(ReadFile("VerInfo.rec").find("b.txt,WRONGFORMAT,14") != std::string::npos);
      QVERIFY(ReadFile("VerInfo.rec").find("a.txt,WRONGFORMAT") == std::string::npos);
      QVERIFY(!Exists("ver.rec"));
    }
  }

 private:
  // The text of each message box, in the order shown; caption and detail are dropped.
  QStringList messages;
};

}  // namespace wyn::test

// main runs the object with QTest::qExec and owns it through a unique_ptr.
QObject* NewVerifyDialogTest() { return new wyn::test::VerifyDialogTest; }

#include "VerifyDialogTest.moc"
