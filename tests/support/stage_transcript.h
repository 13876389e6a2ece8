#pragma once
// The tool set-up stage's lines when every command succeeds and the stand-in tool, by default,
// echoes the arguments it received: each message, then the output (empty for "config init",
// which the stage does not show) and the blank line the output's own line feed makes.

inline constexpr const char* kStageOk =
    "Initializing new arduino configuration...\n"
    "Upading the default arduino configuration...\n"
    "core update-index --config-file arduino-cli.yaml\n\n"
    "Installing the esp32 arduino framework...\n"
    "core install esp32:esp32 --config-file arduino-cli.yaml\n\n"
    "Installing the avr arduino framework...\n"
    "core install arduino:avr --config-file arduino-cli.yaml\n\n"
    "Installing the raspberry pi pico framework...\n"
    "core install arduino:mbed_rp2040 --config-file arduino-cli.yaml\n\n"
    "Installing the CH552Duino framework...\n"
    "core install CH55xDuino:mcs51 --config-file arduino-cli.yaml\n\n"
    "Installing the CH32V00x framework...\n"
    "core install WCH:ch32v --config-file arduino-cli.yaml\n\n"
    "Checking the connected boards...\n"
    "board list\n\n";
