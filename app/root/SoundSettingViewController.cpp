/*
 * Shows one switch in each of two sections and keeps it tied to a stored preference. cellForRow
 * reads the preference to set the switch, and onSwitchChange writes it back, finding the right one
 * by the switch's tag.
 */
#include "app/root/SoundSettingViewController.h"

#include "app/base/KQUIManager.h"
#include "app/root/SettingsCells.h"
#include "common/kv_common.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"

void SoundSettingViewController::viewDidLoad() {
    TwoLayerViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SoundSettingViewController>(shared_from_this());
    settings_ui::setGreyTitle(*this, "声音设置");
    settings_ui::makeBackButton(*this)->addTarget(self, &SoundSettingViewController::onBackBtnClick, ui::TouchUpInside);
    mTableView = settings_ui::groupedTable(*this);
    mTableView->setTableDelegate(self);
    mTableView->setDataSource(self);
}

void SoundSettingViewController::viewDidUnload() {
    TwoLayerViewController::viewDidUnload();
    mTableView.reset();
}

std::shared_ptr<ui::TableViewCell> SoundSettingViewController::cellForRow(ui::TableView&, ui::IndexPath path) {
    const bool finishRow = path.section == 0;
    auto cell = settings_ui::plainCell(finishRow ? "传输完成声音" : "收到接收请求时震动");
    auto sw = ui::Switch::create();
    // The tags do not follow the section numbers: section 0, the finish sound, has tag 1, and
    // section 1, the vibration, has tag 0. Handlers must therefore go by the tag constants.
    sw->setTag(finishRow ? kFinishSoundSwitchTag : kVibrateSwitchTag);
    const auto value = finishRow ? kv_common::getTransferFinishType() : kv_common::getVibrateType();
    // Only the text "1" shows the switch on, so a preference that was never stored reads as off.
    // The transfer switch on the settings page works the other way round, with "1" for off.
    sw->setOn(value.value_or("") == "1");
    sw->addTarget(std::static_pointer_cast<SoundSettingViewController>(shared_from_this()),
                  &SoundSettingViewController::onSwitchChange, ui::ValueChanged);
    cell->setAccessoryView(sw);
    return cell;
}

void SoundSettingViewController::onBackBtnClick() {
    if (auto nav = KQUIManager::mainNavigationController()) nav->popViewControllerAnimated(true);
}

void SoundSettingViewController::onSwitchChange(ui::Control& sender) {
    auto* sw = dynamic_cast<ui::Switch*>(&sender);
    // A sender that is not a switch changes no preference.
    if (!sw) return;
    const char* value = sw->isOn() ? "1" : "0";
    if (sw->tag() == kVibrateSwitchTag) kv_common::setVibrateType(value);
    else if (sw->tag() == kFinishSoundSwitchTag) kv_common::setTransferFinishType(value);
}
