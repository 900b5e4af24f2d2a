#include "program/main_program.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "encryption/block_format.h"
#include "encryption/decrypt.h"
#include "encryption/encrypt.h"
#include "genkeys/gen_keys.h"
#include "random/random_numbers.h"
#include "shell/line_io.h"
#include "shell/system.h"
#include "shell/terminal.h"

namespace Quorvanel {

namespace {

// The version is the format's version text (block_format.h) followed by this: "0.02a". The banner
// and --version both show it.
constexpr char kReleaseText[] = "2a";

constexpr char kCopyright[] = "Copyright (c) 2026 the Quorvanel developers";

constexpr char kUsage[] =
    "Usage: quorvanel [ANSWER]...\n"
    "       quorvanel --help | --version\n"
    "\n"
    "Quorvanel makes RSA key pairs and encrypts and decrypts files with them. It asks\n"
    "its questions one after the other, starting with a one-letter menu:\n"
    "\n"
    "  Q)uit, G)enkey, E)ncrypt, or D)ecrypt?\n"
    "\n"
    "  G  makes a key pair: NAME.KEY encrypts, NAME.KDY (keep it to yourself) decrypts\n"
    "  E  encrypts a file under a .KEY file\n"
    "  D  decrypts a file with its .KDY file, back under the name it was stored with\n"
    "\n"
    "Each word after the program's name answers one question in turn, blanks inside\n"
    "it included (quote a name that holds one). Standard input then answers the\n"
    "questions that follow, one answer per line; there a blank ends an answer too.\n"
    "A file name holds at most 65 bytes, a key name 9 (a letter beyond ASCII takes\n"
    "two or more). An answer that is refused (a file that cannot be opened, a name\n"
    "too long, a digit count that is not digits alone, neither Y nor N) is\n"
    "asked for again at a terminal; from a word or a script it stops the program\n"
    "with status 1 and the reason on standard error, before anything more is done.\n"
    "When the input ends at the menu the program ends with status 0, as after Q;\n"
    "when it ends in the middle of a job, the program stops with status 1.\n"
    "\n"
    "Examples:\n"
    "  quorvanel e mykey.key \"My Notes.txt\" notes.enc q\n"
    "  printf 'd\\nnotes.enc\\ny\\ny\\n' | quorvanel\n"
    "\n"
    "The manual: man quorvanel\n";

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
    "Ctrl-C stops the program at any question, Ctrl-Z suspends it.",
};
static_assert(std::size(kNotice) == 7 + 3 + 5 + 2);

constexpr char kMenuPrompt[] = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
static_assert(sizeof kMenuPrompt - 1 == 39);

std::array<char, 8> menuAnswer{};

void WriteBanner() {
  Shell::ConsolePutText("Quorvanel: Version ");
  Shell::ConsolePutText(Encryption::kVersionText);
  Shell::WriteLine(kReleaseText);
  Shell::WriteLine(kCopyright);
}

// --help and --version, as the only word: written before the console starts, so at once, with
// the plain line ends of a terminal that the program has not touched.
bool AnswerOption(int argc, char** argv) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    Shell::ConsolePutText(kUsage);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    Shell::ConsolePutText("quorvanel ");
    Shell::ConsolePutText(Encryption::kVersionText);
    Shell::ConsolePutText(kReleaseText);
    Shell::ConsolePutText("\n");
    return true;
  }
  return false;
}

void WriteNotice() {
  std::size_t line = 0;
  for (const std::size_t lines : kParagraphLines) {
    Shell::ConsolePutLineEnd();
    for (std::size_t i = 0; i < lines; ++i) Shell::WriteLine(kNotice[line++]);
  }
}

}  // namespace

void MainProgram(int argc, char** argv) {
  if (AnswerOption(argc, argv)) Shell::ExitAfterOutput();
  // The console first: it queues the command-line words. Then the generator, which seeds itself
  // from the clock; the other modules need no set-up.
  Shell::ConsoleInit(argc, argv);
  RandomNumbers::Init();

  WriteBanner();
  // Typed-ahead keys or command-line words mean the user knows the program: no notice.
  if (!Shell::ConsoleInputWaiting()) WriteNotice();

  for (;;) {
    Shell::ConsolePutLineEnd();
    Shell::ConsolePutText(kMenuPrompt);
    // Input that ends here ends the program as Q does: every job it asked for is done.
    Shell::ConsoleEndOfInputIsNormal(true);
    Shell::ReadLine(menuAnswer);
    Shell::ConsoleEndOfInputIsNormal(false);
    Shell::ConsolePutLineEnd();
    switch (menuAnswer[0]) {
      case 'Q':
        return;
      case 'G':
        Shell::ConsoleEndOfInputStops("G");
        GenKeys::GenerateKeys();
        break;
      case 'E':
        Shell::ConsoleEndOfInputStops("E");
        Encryption::EncryptFile();
        break;
      case 'D':
        Shell::ConsoleEndOfInputStops("D");
        Encryption::DecryptFile();
        break;
      default:
        Shell::WriteLine("What?");
        break;
    }
  }
}

}  // namespace Quorvanel
