#pragma once

#include <QPointer>
#include <QRectF>
#include <memory>
#include <optional>

#include "platform/ui/AppWindow.h"
#include "platform/ui/CameraReaderView.h"
#include "platform/ui/ViewController.h"

class ImageButton;
class ImageView;
class QLabel;
class QTimer;
class ScanDelegate;
namespace Ui {
class ScanView;
class ScanView_IPad;
} // namespace Ui

// The camera screen that reads a QR code. A text containing "Token" goes to the delegate as a
// login token, a web address as a URL, and the screen closes; any other text is shown and the
// camera stops until the user scans again.
class ScanView final : public ViewController, public CameraReaderViewDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanView)

public:
    // Built from the tablet form on tablets, the phone form otherwise.
    explicit ScanView(QWidget *parent = nullptr);
    ~ScanView() override;

    CameraReaderView *readerView() const;
    CameraReaderView *readerView_IPad() const;
    // The reader of this device (the other one is never used).
    CameraReaderView *deviceReader() const;
    ImageView *readerFrame() const { return m_readerFrame; }
    QLabel *readerHint() const { return m_readerHint; }
    QLabel *scanResult() const { return m_scanResult; }
    ImageButton *cancleScan() const { return m_cancleScan; }
    ImageButton *reScan() const { return m_reScan; }
    ImageView *scanLine() const { return m_scanLine; }
    QTimer *scanLineTimer() const { return m_scanLineTimer; }

    ScanDelegate *delegate() const { return m_delegate; }
    void setDelegate(ScanDelegate *delegate) { m_delegate = delegate; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void rescanButtonClicked();
    void cancleScanButtonClicked();
    // Back does what "取消" does.
    bool backRequested() override;
    void initScan();
    // r in points within bounds -> the crop normalised in the camera's orientation.
    static QRectF getScanCrop(const QRectF &rect, const QRectF &readerViewBounds);
    void readerViewDidReadSymbols(CameraReaderView *readerView, const QStringList &texts, const QImage &image) override;

    void startScanLineAnimation();
    void stopScanLineAnimation();
    void scanLineAnimation();
    bool isSweeping() const { return m_sweeping; }
    // Where each sweep starts.
    QRect scanLineStartFrame() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void closeScreen();

    std::unique_ptr<Ui::ScanView> m_phoneUi;
    std::unique_ptr<Ui::ScanView_IPad> m_tabletUi;
    bool m_tablet = false;
    ImageView *m_readerFrame = nullptr;
    QLabel *m_readerHint = nullptr;
    QLabel *m_scanResult = nullptr;
    ImageButton *m_cancleScan = nullptr;
    ImageButton *m_reScan = nullptr;
    ImageView *m_scanLine = nullptr;
    ScanDelegate *m_delegate = nullptr;
    QTimer *m_scanLineTimer = nullptr;
    bool m_sweeping = false;
    QPointer<AppWindow> m_statusBarWindow; // asked for a light status bar while this screen is shown
};
