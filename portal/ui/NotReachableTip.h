#pragma once

// What the screens show for a portal request the network check refused (nothing was sent): every
// progress HUD on the key window goes, without animation, and the soft tip says the network is down.
void showNotReachableTip();
