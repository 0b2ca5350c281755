#pragma once
// Window control of hosted views: reads and acts on the window's WebKit view through the page helper's
// scripts (core/web_control), with its pictures from the view. Installed once at start-up.

namespace qv::shell {

void install_web_control();

}  // namespace qv::shell
