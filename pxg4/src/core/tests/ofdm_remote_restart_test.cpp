// Remote restarts of the OFDM run while the page's resource editor is open:
// every run works on the copy of the configuration the controller took on
// the GUI thread, so the editor may change the page's resource list (and
// move it in memory) meanwhile. ThreadSanitizer watches this one.

#include <gtest/gtest.h>

#include <QDialog>
#include <QHostAddress>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "central_widget_test_support.h"
#include "widgets/range_editor.h"
#include "wireless/ofdm_editors.h"
#include "wireless/ofdm_page.h"

namespace ofdm_remote_restart_test {

using coretest::ControllerRig;
using coretest::WaitFor;

int FreePort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  return port;
}

TEST(OFDMRemoteRestart, CommandsRestartTheRunWhileTheResourceEditorChangesTheList) {
  ControllerRig rig;
  rig.Connect();
  coretest::SetScpiPreferences(true, FreePort());
  rig.C().SCPIUpdatePort();
  ASSERT_TRUE(WaitFor([&] { return rig.C().SCPIListening(); }, 30000));
  auto* page = dynamic_cast<ModeViewOFDM*>(rig.C().Page(PXG_MODE_OFDM));
  ASSERT_NE(page, nullptr);
  rig.C().SetMode(PXG_MODE_OFDM);
  rig.C().setModEnabled(true);
  ASSERT_TRUE(rig.Settle());

  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(rig.C().RemoteServer().ServerPort()));
  ASSERT_TRUE(client.waitForConnected(30000));

  const int rounds = 6;
  int restarted = 0;
  std::size_t resources = 0;
  bool editorFound = false;
  // Runs inside the editor dialog's own event loop.
  QTimer::singleShot(0, page, [&] {
    auto* editor = page->findChild<OFDMSymbolEditor*>();
    editorFound = editor != nullptr;
    if (editor != nullptr) {
      for (int round = 0; round < rounds; ++round) {
        const int before = rig.Runs();
        client.write(QStringLiteral("FREQ %1MHz\n").arg(1000 + round).toLatin1());
        for (int k = 0; k < 10; ++k) {
          editor->addPressed();
          editor->View()->NameEdit()->setText(QStringLiteral("r%1k%2").arg(round).arg(k));
          emit editor->View()->NameEdit()->textEdited(QString());
          editor->View()->SymbolRangeEdit()->SetRange(QStringLiteral("1:%1").arg(k + 1));
          if (k % 3 == 2) editor->copyPressed();
          if (k % 4 == 3) editor->removePressed();
          QCoreApplication::processEvents();
        }
        if (!WaitFor([&] { return rig.Runs() > before && rig.C().Opc().WaveformActive(); }, 60000)) break;
        ++restarted;
      }
      resources = page->Configuration().resources.size();
    }
    for (QDialog* d : page->findChildren<QDialog*>())
      if (d->isVisible()) d->accept();
  });
  page->editSymbolTable();

  ASSERT_TRUE(editorFound);
  EXPECT_EQ(restarted, rounds);
  EXPECT_EQ(rig.C().CenterFrequency(), 1e9 + (rounds - 1) * 1e6);
  // Closing the editor restarts the run with the edited list.
  ASSERT_TRUE(rig.Settle());
  EXPECT_GT(resources, 1u);
  EXPECT_EQ(page->GetOFDMConfig().resources.size(), resources);
  client.disconnectFromHost();
  coretest::SetScpiPreferences(false, 5024);
  rig.C().SCPIUpdatePort();
}

}  // namespace ofdm_remote_restart_test
