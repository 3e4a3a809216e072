#include "page_config.h"

#include <QComboBox>

#include "registers.h"
#include "ui_page_config.h"

namespace rezuz {

CPageConfig::CPageConfig(PageHost& host, QWidget* parent)
    : CPage(host, static_cast<std::uint32_t>(RefreshMessage::ConfigPage), parent),
      ui_(new Ui::PageConfigForm) {
    ui_->setupUi(this);
    slaveAddress_ = controlAs<QComboBox>(kSlaveAddress);
}

CPageConfig::~CPageConfig() {
    delete ui_;
}

void CPageConfig::fillCombos() {
    auto* inputType = controlAs<QComboBox>(kInputType);
    for (std::string_view name : kInputTypeNames) {
        inputType->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    inputType->setCurrentIndex(-1);
    slaveAddress_->addItem("1");
    slaveAddress_->setCurrentIndex(0);
}

void CPageConfig::insertFoundAddress(int position, const QString& text) {
    const bool hadSelection = slaveAddress_->currentIndex() >= 0;
    slaveAddress_->insertItem(position, text);
    if (!hadSelection) {
        slaveAddress_->setCurrentIndex(-1);
    }
}

}  // namespace rezuz
