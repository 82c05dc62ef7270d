#pragma once

// What an output file holds.
enum ContentMode : int {
  ContentUndefined = 0,
  ContentFillCharacter = 1,
  ContentRandom = 2,
  ContentRepeatInput = 3,
};
