// What every page shares: its form, the refusal rule every request button
// applies, the address check of the Modbus requests, and the refresh
// message the worker posts after it wrote into the page's controls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "form.h"
#include "link_ports.h"
#include "page_host.h"
#include "typed_number.h"

namespace rezuz {

// Texts of the checks a request makes before it sends.
inline constexpr char kSearchRunning[] = "Поиск устройств!";
inline constexpr char kStatusRunning[] = "Мониторинг!";
inline constexpr char kAddressOutOfRange[] = "Адрес 1–247!";
inline constexpr char kNothingSelected[] = "Не выбрано!";
inline constexpr char kNotANumber[] = "Не число!";
inline constexpr char kOutOfRange[] = "Вне диапазона!";

class CPage {
  public:
    // refresh: the page's refresh message, or 0 for a page that has none.
    // The form outlives the page.
    CPage(PageHost& host, Form& form, std::uint32_t refresh);
    CPage(const CPage&) = delete;
    CPage& operator=(const CPage&) = delete;
    virtual ~CPage() = default;

    // A message posted to this page (PageHost::post), on the window thread:
    // the page's refresh message refreshes it, any other does nothing.
    void receive(std::uint32_t message, std::uintptr_t wParam);

  protected:
    // The refusal rule: true, after its box, while a search scans or the
    // status check runs; then nothing may be sent.
    bool refused();
    // For a Modbus request to currentAddress: true, after the box, when the
    // address is outside 1..247 (0 would reach every device at once).
    bool addressRefused();
    // For a typed number about to be written: true, after the box, when the
    // text was no number or the number does not fit its register.
    bool typedRefused(TypedCheck check);
    // A box owned by this page with the program's name as caption.
    void tell(std::string_view text);
    // Runs handler when the user presses button id.
    void onClick(int id, Form::Handler handler);

    // The shared refresh handler: the page's controls are its only data, so
    // there is nothing to exchange either way.
    virtual void refresh(bool fromControls) { (void)fromControls; }

    PageHost& host_;
    LinkState& state_;
    Form& form_;

  private:
    const std::uint32_t refreshMessage_;
};

// value with that many decimals, as "%.*f" writes it.
std::string fixedText(double value, int decimals);

// Fill a combo with the register map's baud rates, the factory rate
// selected, or with its parity names, "Нет" selected.
void fillBaudRates(Form& form, int combo);
void fillParities(Form& form, int combo);

}  // namespace rezuz
