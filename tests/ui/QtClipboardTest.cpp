/*
 * Checks that ReadPortalKey through QtClipboard decrypts the key and withdraws only its format,
 * and that a second read, or one from an emptied clipboard, finds nothing.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "login/PortalKey.h"
#include "tests/support/PortalCrypto.h"
#include "ui/QtClipboard.h"

namespace wyn {
namespace {

TEST(QtClipboard, PortalKeyFormat) {
  auto* data = new QMimeData;
  const std::string entry = test::PortalEncrypt("the key", kDefaultPortalKeyText) + std::string(1, '\0');
  data->setData("HarbrixKeyFormat", QByteArray(entry.data(), static_cast<int>(entry.size())));
  // Plain text set beside the key shows that withdrawing the key leaves what the player copied.
  data->setText("something the player copied");
  QGuiApplication::clipboard()->setMimeData(data);

  QtClipboard clipboard;
  std::string key;
  ASSERT_TRUE(ReadPortalKey(&clipboard, kDefaultPortalKeyText, key, 1023, true));
  EXPECT_EQ(key, "the key");
  EXPECT_FALSE(clipboard.Read(kPortalKeyFormat)) << "withdrawn";
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "something the player copied");
  EXPECT_FALSE(ReadPortalKey(&clipboard, kDefaultPortalKeyText, key, 1023, true));

  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(clipboard.Read(kPortalKeyFormat));
}

}  // namespace
}  // namespace wyn
