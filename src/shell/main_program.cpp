/*
 * Starts the console and the random generator, prints the banner and, unless input is already
 * waiting, the notice, then repeats the menu question. ReadLine puts the answer into menuAnswer,
 * whose first character picks key generation, encryption or decryption. When one of these returns,
 * the menu comes up again; Q returns to the caller, and nothing here closes files or gives the
 * terminal back.
 */
#include "shell/main_program.h"

#include <array>
#include <cstddef>

#include "encryption/block_format.h"
#include "encryption/decrypt.h"
#include "encryption/encrypt.h"
#include "genkeys/gen_keys.h"
#include "random/random_numbers.h"
#include "shell/line_io.h"
#include "shell/terminal.h"

namespace Quorvanel {

namespace {

constexpr char kCopyright[] = "Copyright (c) 2026 the Quorvanel developers";

// Lines in each paragraph of kNotice, in order. They must add up to its 17 strings, since
// WriteNotice indexes the array by these counts without a bounds check.
constexpr std::array<std::size_t, 4> kParagraphLines = {7, 3, 5, 2};
constexpr char kNotice[][80] = {
    "Quorvanel encrypts files with RSA keys that it makes itself. A key pair of",
    "7 to 200 decimal digits is written to two text files: NAME.KEY holds the",
    "public key, which encrypts, and NAME.KDY the private key, which decrypts.",
    "Keep every .KDY file to yourself: whoever has it can read all the files",
    "encrypted with the matching .KEY file. Without it those files cannot be",
    "decrypted by anyone, you included. This is a small tool, not a vault: its",
    "keys are short by today's standards and its files carry no integrity check.",

    "Quorvanel is free software. You may copy it, pass it on and change it,",
    "provided this notice stays with every copy and changed versions say that",
    "they were changed.",

    "It comes with NO WARRANTY, to the extent permitted by law. The authors are",
    "not liable for any loss or damage that comes from using it, lost data and",
    "files that can no longer be decrypted included. Try it on copies before",
    "you rely on it, and keep each original until its encrypted copy has been",
    "decrypted once.",

    "Type the answer to each question and press Enter; Backspace corrects.",
    "Ctrl-C stops the program at any question.",
};
static_assert(std::size(kNotice) == 7 + 3 + 5 + 2);

constexpr char kMenuPrompt[] = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
static_assert(sizeof kMenuPrompt - 1 == 39);

// Only the first character is looked at, so QUIT works like Q. An answer of eight characters
// leaves no closing 0.
std::array<char, 8> menuAnswer{};

void WriteBanner() {
  Terminal::ConsolePutText("Quorvanel: Version ");
  Terminal::ConsolePutText(CryptUtilities::kVersionText);
  CryptUtilities::WriteLine("2a");
  CryptUtilities::WriteLine(kCopyright);
}

// The index runs on across paragraphs: strings 0 to 6, 7 to 9, 10 to 14, then 15 and 16.
void WriteNotice() {
  std::size_t line = 0;
  for (const std::size_t lines : kParagraphLines) {
    Terminal::ConsolePutLineEnd();
    for (std::size_t i = 0; i < lines; ++i) CryptUtilities::WriteLine(kNotice[line++]);
  }
}

}  // namespace

void MainProgram(int argc, char** argv) {
  // The console first: it queues the command-line text. Then the generator, which seeds itself
  // from the clock; the other modules need no set-up.
  Terminal::ConsoleInit(argc, argv);
  RandomNumbers::Init();

  WriteBanner();
  // Typed-ahead keys or command-line words mean the user knows the program: no notice.
  if (!Terminal::ConsoleInputWaiting()) WriteNotice();

  for (;;) {
    Terminal::ConsolePutLineEnd();
    Terminal::ConsolePutText(kMenuPrompt);
    // ReadLine makes letters capitals, so the cases need no small ones. An empty answer stores 0
    // first, which gives "What?" instead of repeating the previous choice.
    CryptUtilities::ReadLine(menuAnswer);
    Terminal::ConsolePutLineEnd();
    switch (menuAnswer[0]) {
      case 'Q':
        return;
      case 'G':
        GenKeys::GenerateKeys();
        break;
      case 'E':
        Encrypt::EncryptFile();
        break;
      case 'D':
        Decrypt::DecryptFile();
        break;
      default:
        CryptUtilities::WriteLine("What?");
        break;
    }
  }
}

}  // namespace Quorvanel
