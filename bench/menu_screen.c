/* A plain ncursesw program that draws the same kind of screen as quentaro's
 * title screen (a shaded backdrop, a framed title, a framed two-line menu
 * with a highlight bar) or, with "list N", a framed list of N file names
 * with a bar that scrolls the list one line at a time: the benchmark's
 * measure of what ordinary curses code sends for the same work. Arrow keys
 * move the bar; Esc or q ends it. */
#define _XOPEN_SOURCE_EXTENDED 1
#include <curses.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

enum { kShade = 1, kFrame, kBar, kText };

static void Backdrop(void) {
  static const wchar_t* const kShades[] = {L"\u2591", L"\u2592", L"\u2593", L"\u2588"};
  for (int y = 2; y < LINES; ++y) {
    for (int x = 6; x < COLS - 6; ++x) {
      int ring = y - 2;
      if (x - 6 < ring) ring = x - 6;
      if (COLS - 7 - x < ring) ring = COLS - 7 - x;
      if (LINES - 1 - y < ring) ring = LINES - 1 - y;
      cchar_t cell;
      setcchar(&cell, kShades[ring / 2 > 3 ? 3 : ring / 2], 0, kShade, NULL);
      mvadd_wch(y, x, &cell);
    }
  }
}

static WINDOW* Framed(int rows, int cols, int y, int x) {
  WINDOW* w = newwin(rows, cols, y, x);
  wbkgd(w, COLOR_PAIR(kFrame));
  box(w, 0, 0);
  return w;
}

static void MenuLine(WINDOW* w, int row, const char* text, int barred) {
  wattrset(w, barred ? COLOR_PAIR(kBar) | A_BOLD : COLOR_PAIR(kText));
  mvwprintw(w, row, 2, "%s", text);
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  const int entries = argc > 2 ? atoi(argv[2]) : 0;
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  start_color();
  init_pair(kShade, COLOR_BLUE, COLOR_BLACK);
  init_pair(kFrame, COLOR_WHITE, COLOR_BLUE);
  init_pair(kBar, COLOR_BLACK, COLOR_WHITE);
  init_pair(kText, COLOR_YELLOW, COLOR_BLUE);
  Backdrop();
  wnoutrefresh(stdscr);
  WINDOW* menu;
  int rows, bar = 0, top = 0;
  if (entries > 0) {
    rows = 16;
    menu = Framed(rows + 2, 20, 4, 30);
  } else {
    WINDOW* title = Framed(6, 31, 5, 24);
    mvwprintw(title, 1, 5, "QUENTARO  VER. 1.2");
    mvwprintw(title, 2, 4, "FOR 4 X 1 7/16 LABELS");
    mvwprintw(title, 3, 2, "DISKETTE LABELS MADE EASY");
    mvwprintw(title, 4, 5, "FOR ESC/P PRINTERS");
    wnoutrefresh(title);
    rows = 2;
    menu = Framed(6, 13, 13, 33);
  }
  keypad(menu, TRUE);
  for (;;) {
    for (int i = 0; i < rows; ++i) {
      char line[32];
      if (entries > 0) {
        if (top + i >= entries) break;
        snprintf(line, sizeof line, " FILE%04d.DAT ", top + i + 1);
      } else {
        snprintf(line, sizeof line, "DRIVE %c", 'A' + i);
      }
      MenuLine(menu, entries > 0 ? i + 1 : i + 2, line, top + i == bar);
    }
    wnoutrefresh(menu);
    doupdate();
    const int key = wgetch(menu);
    const int count = entries > 0 ? entries : 2;
    if (key == 27 || key == 'q') break;
    if (key == KEY_DOWN) bar = (bar + 1) % count;
    if (key == KEY_UP) bar = (bar + count - 1) % count;
    if (bar < top) top = bar;
    if (bar >= top + rows) top = bar - rows + 1;
  }
  endwin();
  return 0;
}
