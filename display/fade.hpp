/* FADE.HPP - the palette fade: colour registers 0..63 stepped toward a target palette. */
#pragma once

#include "display/display.hpp"

/* Moves every component of registers 0..63 STEP at a time toward TARGET (64 colours), in
   63 / STEP sweeps over all 64 registers, then waits 50 ms. A step below 1 runs no sweep. */
void FADE_SCREEN(int STEP, RGB_COLOR_TYP *TARGET);
