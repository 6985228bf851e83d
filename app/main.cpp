#include "app/Resources.h"
#include "branding/Brands.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    InitResources();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QFont font(QApplication::font().family(), 12);
    QApplication::setFont(font);
    if (!SelectBrandByCfgFile() && !SelectBrandByExecutablePath(QCoreApplication::applicationFilePath())) {
        QMessageBox::information(nullptr, "ERROR", "OEM", QMessageBox::Ok);
        return 0;
    }
    return 0;
}
