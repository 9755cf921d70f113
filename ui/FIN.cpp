/*
 * Builds the program's main frame: a notebook with its tabs on the left holding the Parameters,
 * Table, Pearson, Graph, Messages and Prefs pages, a four-field status bar, and the binding of the
 * frame's handlers. The constructor calls the Build methods in turn; each one creates its page's
 * controls into FIN members and finishes the page's sizer, and only then are the pages added, the
 * status bar created and the events linked. The test rows come from the TEST_PANELS table, whose
 * member pointers name the FIN fields that receive each created control. LinkEvents walks the same
 * table and dereferences those fields, so it must run after BuildTestPanels. The free functions
 * walk window trees to set fonts and to line up the widths of the test check boxes.
 */
#include "ui/FIN.h"

#include <wx/fontenum.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include <algorithm>

#include "engine/ResultsModel.h"
#include "ui/ResultTable.h"
#include "ui/StatusLine.h"
#include "ui/TestPanels.h"

namespace {

// Border in pixels, used by every sizer item on every page.
constexpr int BORDER = 5;

// Wrap(-1) turns wrapping off, so the label keeps its text on one line and sizes to it.
wxStaticText* NewLabel(wxWindow* parent, const wxString& text, long style = 0) {
  auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style);
  label->Wrap(-1);
  return label;
}

wxStaticLine* NewLine(wxWindow* parent, long style) {
  return new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style);
}

// A size of the layout is a hint: GTK gives a spin control a natural
// width (its digits and two buttons), a spin button a natural height, and
// warns when a control is allocated less. Where the natural size exceeds
// the hint, the control takes its natural size in that dimension, as the
// toolkit measures it at any time (it grows when the control is realized
// and shrinks with a smaller font).
void KeepNaturalSize(wxWindow* window, const wxSize& hint) {
  const wxSize natural = window->GetBestSize();
  wxSize min = window->GetMinSize();
  if (hint.x >= 0 && natural.x > hint.x) min.x = wxDefaultCoord;
  if (hint.y >= 0 && natural.y > hint.y) min.y = wxDefaultCoord;
  window->SetMinSize(min);
}

// The initial text is `text` when given, otherwise the value in decimal. A spin built with value
// 50 and no text therefore starts showing "50".
wxSpinCtrl* NewSpin(wxWindow* parent, int width, int min, int max, int value, const char* text = nullptr) {
  const wxString initial = text ? wxString(text) : wxString::Format("%d", value);
  // The height is left at -1 so the toolkit picks it; KeepNaturalSize then lets the width grow
  // past the hint when the digits and buttons need more.
  auto* spin = new wxSpinCtrl(parent, wxID_ANY, initial, wxDefaultPosition, wxSize(width, -1), wxSP_ARROW_KEYS,
                              min, max, value);
  // Without this, GTK warns and clips a spin control that gets less than its natural width.
  KeepNaturalSize(spin, wxSize(width, -1));
  return spin;
}

// wxBU_EXACTFIT sizes the button to its label, not to the platform's default button width.
wxButton* NewButton(wxWindow* parent, const wxString& label, const char* tooltip = nullptr) {
  auto* button = new wxButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  if (tooltip) button->SetToolTip(tooltip);
  return button;
}

void SetTip(wxWindow* window, const char* tooltip) {
  // The tooltip is read as UTF-8, so the table's tooltip strings may hold non-ASCII text.
  if (tooltip) window->SetToolTip(wxString::FromUTF8(tooltip));
}

// Sets the panel's sizer, lays the panel out and fits it to the sizer.
void Finish(wxWindow* panel, wxSizer* sizer) {
  panel->SetSizer(sizer);
  panel->Layout();
  // Fit sizes the panel to the sizer's minimum, so a nested panel reports its full size to the
  // sizer that holds it.
  sizer->Fit(panel);
}

// rows and cols only matter when no table is given; with a table the grid takes its shape from
// that table.
wxGrid* NewGrid(wxWindow* parent, int rows, int cols, int rowLabelAlign, int cellHorizontal, int cellVertical,
                bool autoSizeColumns, wxGridTableBase* table = nullptr) {
  auto* grid = new wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "grid");
  // The true argument gives the grid ownership of the table, so the grid deletes it and the caller
  // must not.
  if (table != nullptr)
    grid->SetTable(table, true);
  else
    grid->CreateGrid(rows, cols);
  grid->EnableEditing(true);
  grid->EnableGridLines(true);
  grid->EnableDragGridSize(false);
  grid->SetMargins(0, 0);
  // This sizes the columns to their labels and content at build time only; later content does not
  // resize them.
  if (autoSizeColumns) grid->AutoSizeColumns();
  grid->EnableDragColMove(false);
  grid->EnableDragColSize(true);
  grid->EnableDragRowSize(true);
  grid->SetColLabelSize(30);
  grid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid->SetRowLabelSize(80);
  grid->SetRowLabelAlignment(rowLabelAlign, wxALIGN_CENTRE);
  grid->SetDefaultCellAlignment(cellHorizontal, cellVertical);
  return grid;
}

// Binding and unbinding share one path, so the destructor removes exactly the triples of event
// type, handler and sink that the constructor added. Unbind only matches when all three are the
// same as in Bind.
template <typename Tag, typename Class, typename Arg>
void Link(bool on, wxEvtHandler* source, const Tag& type, void (Class::*handler)(Arg&), FIN* sink) {
  if (on)
    source->Bind(type, handler, sink);
  else
    source->Unbind(type, handler, sink);
}

}  // namespace

wxFont FaceFont(int pointSize, wxFontFamily family, wxFontStyle style, wxFontWeight weight, const wxString& face,
                wxFontFamily fallbackFamily) {
  // The face is used only when it is installed. Otherwise the font is built from the fallback
  // family with no face name, and the toolkit picks a face of that family.
  if (wxFontEnumerator::IsValidFacename(face)) return wxFont(pointSize, family, style, weight, false, face);
  return wxFont(pointSize, fallbackFamily, style, weight, false, wxEmptyString);
}

// Gives every window in the list, and all of its descendants, an 8-point Verdana or Swiss font.
// Each window keeps its own style and weight, so bold labels stay bold.
void ApplyVerdanaFont(const wxWindowList& windows) {
  for (wxWindow* window : windows) {
    const wxFont current = window->GetFont();
    window->SetFont(FaceFont(8, wxFONTFAMILY_DEFAULT, current.GetStyle(), current.GetWeight(), "Verdana",
                             wxFONTFAMILY_SWISS));
    // Recursion covers nested panels and sizer-held children at any depth.
    ApplyVerdanaFont(window->GetChildren());
  }
}

// Meant to be called twice on the same tree. With extra 0 it only measures, raising *width to the
// widest label among windows named "check" whose x position equals column. With extra non-zero it
// sets each such box's minimum width to *width + extra. For example, labels of 70 and 95 pixels
// followed by a call with extra 20 give every box a minimum width of 115.
void AlignTestCheckBoxes(const wxWindowList& windows, int column, int extra, int* width) {
  for (wxWindow* window : windows) {
    // Only boxes at the given x offset count, so check boxes placed elsewhere in the rows keep
    // their own widths.
    if (window->GetName() == "check" && window->GetPosition().x == column) {
      int textWidth = 0, textHeight = 0;
      window->GetTextExtent(window->GetLabel(), &textWidth, &textHeight);
      if (extra == 0) {
        if (textWidth > *width) *width = textWidth;
      } else {
        // A GTK check box is never lower than its indicator.
        window->SetMinSize(wxSize(*width + extra, std::max(textHeight, window->GetBestSize().y)));
      }
    }
    // Children are visited whether or not the parent matched, so boxes inside nested panels are
    // reached too.
    AlignTestCheckBoxes(window->GetChildren(), column, extra, width);
  }
}

FIN::FIN(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style) {
  // Both size hints are left at their defaults; the frame's sizer sets the real minimum.
  SetSizeHints(wxDefaultSize, wxDefaultSize);
  auto* frameSizer = new wxBoxSizer(wxVERTICAL);
  notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNB_LEFT, "notebook");
  // Proportion 1 with wxEXPAND lets the notebook fill the whole client area of the frame.
  frameSizer->Add(notebook, 1, wxEXPAND, BORDER);

  // Each Build method creates the panels that the AddPage calls below use. They must run first,
  // and BuildTestPanels inside BuildParametersPage must run before LinkEvents.
  BuildParametersPage();
  BuildResultPages();
  BuildGraphPage();
  BuildMessagesPage();
  BuildPrefsPage();

  // The true flag selects the Parameters page, so the window opens on it.
  notebook->AddPage(parametersPage, "Parameters", true);
  notebook->AddPage(tablePage, "Table", false);
  notebook->AddPage(pearsonPage, "Pearson", false);
  notebook->AddPage(graphPage, "Graph", false);
  notebook->AddPage(messagesPage, "Messages", false);
  notebook->AddPage(prefsPage, "Prefs", false);

  SetSizer(frameSizer);
  Layout();

  // CreateStatusBar calls the virtual OnCreateStatusBar below, so the bar is a StatusLine with
  // four fields.
  statusBar = CreateStatusBar(4, wxSTB_SIZEGRIP, wxID_ANY, "status_line");

  LinkEvents(true);
}

// The controls still exist here, because the wxWindow base destroys the children only after this
// body has run.
FIN::~FIN() { LinkEvents(false); }

wxStatusBar* FIN::OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) {
  auto* bar = new StatusLine(this, id, style, name);
  bar->SetFieldsCount(number);
  return bar;
}

// The test rows go into a scrolled window that takes all spare height, so a long list scrolls. The
// run panel below it has proportion 0 and stays visible at its fitted height.
void FIN::BuildParametersPage() {
  parametersPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);

  parametersScroll =
      new wxScrolledWindow(parametersPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
  // Scrolls 5 pixels per step in both directions.
  parametersScroll->SetScrollRate(5, 5);
  auto* scrollSizer = new wxBoxSizer(wxVERTICAL);
  // testPanels must exist before BuildTestPanels, which creates each test's row inside it.
  testPanels = new wxPanel(parametersScroll, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  BuildTestPanels();
  scrollSizer->Add(testPanels, 1, wxEXPAND, BORDER);
  Finish(parametersScroll, scrollSizer);
  pageSizer->Add(parametersScroll, 1, wxEXPAND, BORDER);

  runPanel = new wxPanel(parametersPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxTAB_TRAVERSAL);
  BuildRunPanel();
  pageSizer->Add(runPanel, 0, wxEXPAND, BORDER);

  Finish(parametersPage, pageSizer);
}

// For each TEST_PANELS entry this builds one bordered row: the test's check box, then its
// parameters. A parameter is a labelled spin, a choice, a read-only text with a spin button, a
// text box or a check box, and each created control is stored through its member pointer.
void FIN::BuildTestPanels() {
  auto* panelsSizer = new wxBoxSizer(wxVERTICAL);
  const wxFont bold(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD,
                    false, wxEmptyString);
  // Every control in a row is centred vertically, since spins, choices and check boxes have
  // different heights.
  const int centred = wxALIGN_CENTER_VERTICAL;
  std::vector<wxTextCtrl*> textBoxes;
  // Holds the best height of the last spin control built. It stays 0 if no test has a spin.
  int spinHeight = 0;

  for (const TestPanelSpec& test : TEST_PANELS) {
    auto* panel = new wxPanel(testPanels, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC | wxTAB_TRAVERSAL);
    // The member pointer puts the panel into the FIN field that the table entry names.
    this->*test.panel = panel;
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    auto* check = new wxCheckBox(panel, wxID_ANY, test.label, wxDefaultPosition, wxSize(test.width, -1));
    // Every test starts enabled.
    check->SetValue(true);
    check->SetFont(bold);
    KeepNaturalSize(check, wxSize(test.width, -1));
    SetTip(check, test.tooltip);
    this->*test.check = check;
    row->Add(check, 0, wxALL | centred, BORDER);

    wxBoxSizer* stack = nullptr;  // the vertical group of stacked check boxes
    for (size_t k = 0; k < test.paramCount; ++k) {
      const ParamSpec& p = test.params[k];
      // groupStart puts a vertical separator before the parameter, splitting a row into groups.
      if (p.groupStart) row->Add(NewLine(panel, wxLI_VERTICAL), 0, wxEXPAND | wxALL, BORDER);
      // A check-kind parameter carries its label as its own text, so only the other kinds get a
      // separate label.
      if (p.label && p.kind != ParamKind::Check) row->Add(NewLabel(panel, p.label), 0, wxLEFT | centred, BORDER);

      switch (p.kind) {
        case ParamKind::Spin: {
          wxSpinCtrl* spin = NewSpin(panel, p.width, p.min, p.max, p.value, p.text);
          SetTip(spin, p.tooltip);
          this->*p.spin = spin;
          spinHeight = spin->GetBestSize().y;
          row->Add(spin, 0, wxALL | centred, BORDER);
          break;
        }
        case ParamKind::Unit:
        case ParamKind::Choice: {
          wxArrayString items;
          for (int i = 0; i < p.itemCount; ++i) items.Add(p.items[i]);
          auto* choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, items);
          // p.value is taken as the index of the selected item.
          choice->SetSelection(p.value);
          SetTip(choice, p.tooltip);
          this->*p.choice = choice;
          // A unit choice stands right beside the value it scales.
          row->Add(choice, 0, (p.kind == ParamKind::Unit ? wxTOP | wxBOTTOM | wxRIGHT : wxALL) | centred, BORDER);
          break;
        }
        case ParamKind::SpinButton: {
          // Read-only, so the value shown changes only through the spin button beside it.
          auto* text = new wxTextCtrl(panel, wxID_ANY, p.text, wxDefaultPosition, wxSize(p.width, -1), wxTE_READONLY);
          KeepNaturalSize(text, wxSize(p.width, -1));
          SetTip(text, p.tooltip);
          this->*p.textBox = text;
          textBoxes.push_back(text);
          row->Add(text, 0, wxTOP | wxBOTTOM | wxLEFT | centred, BORDER);
          // The spin button's height hint is 24 pixels; KeepNaturalSize lets GTK's taller natural
          // height win.
          auto* button = new wxSpinButton(panel, wxID_ANY, wxDefaultPosition, wxSize(-1, 24), wxSP_VERTICAL);
          KeepNaturalSize(button, wxSize(-1, 24));
          SetTip(button, p.tooltip);
          this->*p.button = button;
          row->Add(button, 0, wxTOP | wxBOTTOM | wxRIGHT | centred, BORDER);
          break;
        }
        case ParamKind::Text: {
          auto* text = new wxTextCtrl(panel, wxID_ANY, p.text, wxDefaultPosition, wxSize(p.width, -1));
          // At most 9 characters can be typed into the box.
          text->SetMaxLength(9);
          KeepNaturalSize(text, wxSize(p.width, -1));
          SetTip(text, p.tooltip);
          this->*p.textBox = text;
          textBoxes.push_back(text);
          row->Add(text, 0, wxALL | centred, BORDER);
          break;
        }
        case ParamKind::Check: {
          auto* box = new wxCheckBox(panel, wxID_ANY, p.label);
          box->SetValue(p.value != 0);
          SetTip(box, p.tooltip);
          this->*p.check = box;
          // A run of check boxes that have stackWithNext set, together with the first one after
          // them without it, shares one vertical sizer. With flags true, true, false, false, the
          // first three are stacked and the fourth goes straight into the row.
          if (p.stackWithNext && !stack) {
            stack = new wxBoxSizer(wxVERTICAL);
            row->Add(stack, 0, centred, BORDER);
          }
          if (stack)
            stack->Add(box, 0, wxLEFT | wxRIGHT, BORDER);
          else
            row->Add(box, 0, wxALL | centred, BORDER);
          // A box without stackWithNext closes the stack, so the next stacked run opens a new
          // sizer.
          if (!p.stackWithNext) stack = nullptr;
          break;
        }
      }
    }
    Finish(panel, row);
    // Rows keep their natural height (proportion 0) and stretch across the full width.
    panelsSizer->Add(panel, 0, wxEXPAND | wxLEFT | wxBOTTOM, BORDER);
  }
  // GTK measures a text box higher once it is realized than before, which
  // would make its row grow after the page is laid out; it takes the height
  // of a spin control (the same entry) instead.
  for (wxTextCtrl* text : textBoxes) text->SetMinSize(wxSize(text->GetMinSize().x, spinHeight));
  // Fitting the container last lets the scrolled window see the full height of all the rows.
  Finish(testPanels, panelsSizer);
}

// The run panel has two rows. The first holds the presets, enable and disable buttons, autohide
// and Start; the second holds the sequence length and unit, the sequence count and the input box.
void FIN::BuildRunPanel() {
  const int centred = wxALIGN_CENTER_VERTICAL;
  auto* runSizer = new wxBoxSizer(wxVERTICAL);

  auto* row1 = new wxBoxSizer(wxHORIZONTAL);
  presetsLabel = NewLabel(runPanel, "Presets");
  row1->Add(presetsLabel, 0, wxALL | centred, BORDER);
  // The list of this box is drawn by wxWidgets, not by the toolkit: the
  // native list does work per row that grows with the row count, so a few
  // thousand presets took seconds to list.
  presetCombo = new wxOwnerDrawnComboBox(runPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                         nullptr, 0);
  row1->Add(presetCombo, 0, wxALL | centred, BORDER);
  loadToggle = new wxToggleButton(runPanel, wxID_ANY, "Load");
  // Load starts pressed.
  loadToggle->SetValue(true);
  loadToggle->SetToolTip("Load the preset");
  row1->Add(loadToggle, 0, wxALL | centred, BORDER);
  savePresetButton = NewButton(runPanel, "Save", "Save the preset");
  row1->Add(savePresetButton, 0, wxALL | centred, BORDER);
  deletePresetButton = NewButton(runPanel, "Delete", "Delete the preset");
  row1->Add(deletePresetButton, 0, wxALL | centred, BORDER);
  presetsLine = NewLine(runPanel, wxLI_VERTICAL);
  row1->Add(presetsLine, 0, wxEXPAND | wxALL, BORDER);
  disableAllButton = NewButton(runPanel, "Disable all", "Disable all the tests");
  row1->Add(disableAllButton, 0, wxALL | centred, BORDER);
  enableAllButton = NewButton(runPanel, "Enable all", "Enable all the tests");
  row1->Add(enableAllButton, 0, wxALL | centred, BORDER);
  enableLine = NewLine(runPanel, wxLI_VERTICAL);
  row1->Add(enableLine, 0, wxEXPAND | wxALL, BORDER);
  autohideToggle = new wxToggleButton(runPanel, wxID_ANY, "Autohide disabled tests");
  autohideToggle->SetValue(false);
  autohideToggle->SetToolTip("The disabled tests are not showed in the above list");
  row1->Add(autohideToggle, 0, wxALL | centred, BORDER);
  auto* startGroup = new wxBoxSizer(wxVERTICAL);
  // The ampersand gives Start the Alt+S mnemonic.
  startButton = NewButton(runPanel, "&Start", "Start the testing phase");
  // As the default button, Start is pressed by Return in the frame.
  startButton->SetDefault();
  startGroup->Add(startButton, 0, wxALL | wxALIGN_RIGHT, BORDER);
  // The group takes all spare width and aligns Start to the right, so Start sits at the right edge
  // of the row.
  row1->Add(startGroup, 1, centred, BORDER);
  runSizer->Add(row1, 1, wxEXPAND, BORDER);

  runRowsLine = NewLine(runPanel, wxLI_HORIZONTAL);
  runSizer->Add(runRowsLine, 0, wxEXPAND | wxLEFT | wxRIGHT, BORDER);

  auto* row2 = new wxBoxSizer(wxHORIZONTAL);
  seqLenLabel = NewLabel(runPanel, "Seq. len.");
  row2->Add(seqLenLabel, 0, wxALL | centred, BORDER);
  // Accepts 0 to 999999999 and starts at 1; the unit choice beside it scales that value.
  seqLenSpin = NewSpin(runPanel, 110, 0, 999999999, 1);
  seqLenSpin->SetToolTip("Sequence length");
  row2->Add(seqLenSpin, 0, wxTOP | wxBOTTOM | wxLEFT | centred, BORDER);
  wxArrayString units;
  for (const char* unit : UNIT_ITEMS) units.Add(unit);
  seqLenUnit = new wxChoice(runPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, units);
  // The unit starts at the item with index 2 of UNIT_ITEMS.
  seqLenUnit->SetSelection(2);
  row2->Add(seqLenUnit, 0, wxALL | centred, BORDER);
  seqLenLine = NewLine(runPanel, wxLI_VERTICAL);
  row2->Add(seqLenLine, 0, wxEXPAND | wxALL, BORDER);
  seqCountLabel = NewLabel(runPanel, "Seq. to test");
  row2->Add(seqCountLabel, 0, wxALL | centred, BORDER);
  // 1 to 9999 sequences per run, 50 by default.
  seqCountSpin = NewSpin(runPanel, 80, 1, 9999, 50);
  seqCountSpin->SetToolTip("Number of sequences to test");
  row2->Add(seqCountSpin, 0, wxALL | centred, BORDER);
  seqCountLine = NewLine(runPanel, wxLI_VERTICAL);
  row2->Add(seqCountLine, 0, wxEXPAND | wxALL, BORDER);
  auto* fileGroup = new wxBoxSizer(wxHORIZONTAL);
  selectFileButton = NewButton(runPanel, "File(s) to test or DLL to use");
  fileGroup->Add(selectFileButton, 0, wxALL | centred, BORDER);
  fileCombo = new wxComboBox(runPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0);
  // The input box takes the spare width of the row.
  fileGroup->Add(fileCombo, 1, wxALL | centred, BORDER);
  row2->Add(fileGroup, 1, wxEXPAND, BORDER);
  deleteFileButton = NewButton(runPanel, "Delete", "Delete the file from the list\n(NOT from the disk).");
  row2->Add(deleteFileButton, 0, wxALL | centred, BORDER);
  runSizer->Add(row2, 1, wxEXPAND, BORDER);

  Finish(runPanel, runSizer);
}

// The Table grid keeps the same 3-by-9 shape as the ResultTable it is given.
void FIN::BuildResultPages() {
  tablePage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  tableSizer = new wxBoxSizer(wxVERTICAL);
  // The Table grid shows the run's results model through a table of its own.
  tableGrid = NewGrid(tablePage, 3, 9, wxALIGN_CENTRE, wxALIGN_LEFT, wxALIGN_TOP, true,
                      new ResultTable(runResults, 3, 9));
  tableSizer->Add(tableGrid, 1, wxEXPAND | wxLEFT, BORDER);
  Finish(tablePage, tableSizer);

  pearsonPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  pearsonSizer = new wxBoxSizer(wxVERTICAL);
  // The Pearson grid starts with no rows and three columns; its rows are added later.
  pearsonGrid = NewGrid(pearsonPage, 0, 3, wxALIGN_RIGHT, wxALIGN_LEFT, wxALIGN_TOP, true);
  pearsonSizer->Add(pearsonGrid, 1, wxEXPAND | wxLEFT, BORDER);
  Finish(pearsonPage, pearsonSizer);
}

void FIN::BuildGraphPage() {
  graphPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  auto* graphSizer = new wxBoxSizer(wxHORIZONTAL);

  auto* leftColumn = new wxBoxSizer(wxVERTICAL);
  auto* statGroup = new wxBoxSizer(wxVERTICAL);
  statTitle = NewLabel(graphPage, "Statistical tests");
  statTitle->SetFont(FaceFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, "Tahoma",
                              wxFONTFAMILY_SWISS));
  statGroup->Add(statTitle, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, BORDER);
  // The statistics grid starts with no rows and has one column for KS values and one for AD
  // values.
  statGrid = NewGrid(graphPage, 0, 2, wxALIGN_LEFT, wxALIGN_CENTRE, wxALIGN_CENTRE, false);
  statGrid->SetColLabelValue(0, "KS");
  statGrid->SetColLabelValue(1, "AD");
  statGroup->Add(statGrid, 0, wxALL | wxEXPAND, BORDER);
  leftColumn->Add(statGroup, 1, wxEXPAND, BORDER);

  // The lambda assigns the new bitmap and label through references, so the FIN members named by
  // the call receive them.
  auto legendRow = [this](wxStaticBitmap*& bitmap, wxStaticText*& label, const char* text) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    label = NewLabel(graphPage, text);
    // The swatch is as high as its text, so that its colour shows.
    bitmap = new wxStaticBitmap(graphPage, wxID_ANY, wxNullBitmap, wxDefaultPosition,
                                wxSize(30, label->GetBestSize().y));
    row->Add(bitmap, 0, wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    row->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, BORDER);
    return row;
  };
  leftColumn->Add(legendRow(ksLegendBitmap, ksLegendLabel, "KS p-values"), 0, wxEXPAND, BORDER);
  leftColumn->Add(legendRow(adLegendBitmap, adLegendLabel, "AD p-values"), 0, wxEXPAND, BORDER);
  // Proportion 0 keeps the left column at its natural width.
  graphSizer->Add(leftColumn, 0, wxEXPAND, BORDER);

  plotPanel = new wxPanel(graphPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC | wxTAB_TRAVERSAL);
  // The plot panel takes all the remaining width and height, with the system's window background
  // behind it.
  plotPanel->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  graphSizer->Add(plotPanel, 1, wxEXPAND | wxALL, BORDER);

  Finish(graphPage, graphSizer);
}

void FIN::BuildMessagesPage() {
  messagesPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  auto* messagesSizer = new wxBoxSizer(wxVERTICAL);
  messageText = new wxRichTextCtrl(messagesPage, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxVSCROLL | wxHSCROLL | wxWANTS_CHARS);
  // Without Courier New the log pane stays monospaced.
  messageText->SetFont(FaceFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, "Courier New",
                                wxFONTFAMILY_TELETYPE));
  messagesSizer->Add(messageText, 1, wxEXPAND | wxALL, BORDER);
  Finish(messagesPage, messagesSizer);
}

void FIN::BuildPrefsPage() {
  const int centred = wxALIGN_CENTER_VERTICAL;
  prefsPage = new wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  auto* prefsSizer = new wxBoxSizer(wxVERTICAL);
  auto* prefsRow = new wxBoxSizer(wxHORIZONTAL);
  auto* prefsGroup = new wxBoxSizer(wxHORIZONTAL);

  // The display-order list and its buttons.
  testListPanel =
      new wxPanel(prefsPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC | wxTAB_TRAVERSAL);
  auto* listSizer = new wxBoxSizer(wxHORIZONTAL);
  auto* listColumn = new wxBoxSizer(wxVERTICAL);
  testListCaption = NewLabel(testListPanel, "Disable and hide / Display order");
  listColumn->Add(testListCaption, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, BORDER);
  // wxLB_SINGLE allows one selected row at a time, which the Up and Down buttons act on.
  testList = new wxCheckListBox(testListPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
  listColumn->Add(testList, 1, wxALL | wxEXPAND, BORDER);
  testListHint = NewLabel(testListPanel,
                          "Select a row and use the three buttons to change the display order of the tests in the "
                          "tables.",
                          wxALIGN_CENTRE);
  listColumn->Add(testListHint, 0, wxALL | wxEXPAND, BORDER);
  listSizer->Add(listColumn, 1, wxEXPAND, BORDER);
  auto* buttonColumn = new wxBoxSizer(wxVERTICAL);
  upButton = NewButton(testListPanel, "Up");
  buttonColumn->Add(upButton, 0, wxALL | wxEXPAND, BORDER);
  downButton = NewButton(testListPanel, "Down");
  buttonColumn->Add(downButton, 0, wxALL | wxEXPAND, BORDER);
  // A stretching 10-pixel spacer pushes Sort away from Up and Down, to the bottom of the column.
  buttonColumn->Add(0, 10, 1, wxEXPAND, BORDER);
  sortButton = NewButton(testListPanel, "Sort");
  buttonColumn->Add(sortButton, 0, wxALL | wxEXPAND, BORDER);
  listSizer->Add(buttonColumn, 0, centred, BORDER);
  Finish(testListPanel, listSizer);
  prefsGroup->Add(testListPanel, 1, wxEXPAND | wxALL, BORDER);

  prefsLine = NewLine(prefsPage, wxLI_VERTICAL);
  prefsGroup->Add(prefsLine, 0, wxEXPAND | wxALL, BORDER);

  auto* rightColumn = new wxBoxSizer(wxVERTICAL);
  auto* runRow = new wxBoxSizer(wxHORIZONTAL);
  const wxString priorities[] = {"Normal", "Idle"};
  // Two choices in one column, with Normal selected at start.
  priorityRadio = new wxRadioBox(prefsPage, wxID_ANY, "Running priority", wxDefaultPosition, wxDefaultSize, 2,
                                 priorities, 1, wxRA_SPECIFY_COLS);
  priorityRadio->SetSelection(0);
  runRow->Add(priorityRadio, 0, wxALL, BORDER);

  // Builds a bordered panel with a centred caption above a spin, stores all three through the
  // references, and returns the panel for the caller to add.
  auto captionedSpin = [](wxWindow* parent, wxPanel*& panel, wxStaticText*& caption, wxSpinCtrl*& spin,
                          const char* text, int width, int min, int max, int value) {
    panel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    caption = NewLabel(panel, text, wxALIGN_CENTRE);
    sizer->Add(caption, 0, wxALL | wxEXPAND, BORDER);
    spin = NewSpin(panel, width, min, max, value);
    sizer->Add(spin, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, BORDER);
    Finish(panel, sizer);
    return panel;
  };
  // Concurrent threads accepts 1 to 99 and starts at 1. P-value digits accepts 3 to 7 and starts
  // at 4.
  runRow->Add(captionedSpin(prefsPage, threadsPanel, threadsCaption, threadsSpin, "Concurrent threads", 50, 1, 99, 1),
              0, wxALL, BORDER);
  runRow->Add(captionedSpin(prefsPage, digitsPanel, digitsCaption, digitsSpin, "P-value digits", 50, 3, 7, 4), 0,
              wxALL, BORDER);
  rightColumn->Add(runRow, 0, wxEXPAND, BORDER);

  autoSortPanel = new wxPanel(prefsPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
  autoSortPanel->SetToolTip("Automatically sort the p-values in the tables as soon as the testing phase ends.");
  auto* autoSortSizer = new wxBoxSizer(wxVERTICAL);
  autoSortCaption = NewLabel(autoSortPanel, "Auto sort p-values");
  autoSortCaption->SetToolTip("Automatically sort the p-values in the tables as soon as the testing phase ends.");
  autoSortSizer->Add(autoSortCaption, 0, wxALL, BORDER);
  autoSortTablePanel = new wxPanel(autoSortPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
  auto* tableSortSizer = new wxBoxSizer(wxVERTICAL);
  sortTableCheck = new wxCheckBox(autoSortTablePanel, wxID_ANY, "Table");
  tableSortSizer->Add(sortTableCheck, 0, wxALL, BORDER);
  // Three rows by two columns, filled row by row: KS and pv min, then AD and pv max, then Binomial
  // alone.
  auto* radios = new wxFlexGridSizer(3, 2, 0, 0);
  // wxRB_GROUP starts a radio group here, so all five buttons in this panel form one group.
  sortKsRadio = new wxRadioButton(autoSortTablePanel, wxID_ANY, "KS", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  sortPvMinRadio = new wxRadioButton(autoSortTablePanel, wxID_ANY, "pv min");
  sortAdRadio = new wxRadioButton(autoSortTablePanel, wxID_ANY, "AD");
  sortPvMaxRadio = new wxRadioButton(autoSortTablePanel, wxID_ANY, "pv max");
  sortBinoRadio = new wxRadioButton(autoSortTablePanel, wxID_ANY, "Binomial");
  for (wxRadioButton* radio : {sortKsRadio, sortPvMinRadio, sortAdRadio, sortPvMaxRadio, sortBinoRadio})
    radios->Add(radio, 0, wxALL, BORDER);
  tableSortSizer->Add(radios, 0, wxEXPAND | wxLEFT, BORDER);
  Finish(autoSortTablePanel, tableSortSizer);
  autoSortSizer->Add(autoSortTablePanel, 0, wxALL | wxEXPAND, BORDER);
  sortPearsonCheck = new wxCheckBox(autoSortPanel, wxID_ANY, "Pearson");
  sortPearsonCheck->SetToolTip("Sort the p-values in the Pearson's table.");
  autoSortSizer->Add(sortPearsonCheck, 0, wxALL, BORDER);
  Finish(autoSortPanel, autoSortSizer);
  rightColumn->Add(autoSortPanel, 0, wxALL, BORDER);

  rowHeightPanel = new wxPanel(prefsPage, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_STATIC);
  auto* rowHeightSizer = new wxBoxSizer(wxHORIZONTAL);
  rowHeightLabel = NewLabel(rowHeightPanel, "Tables row height");
  rowHeightSizer->Add(rowHeightLabel, 0, wxALL | centred, BORDER);
  // Row height accepts 2 to 99 and starts at 20.
  rowHeightSpin = NewSpin(rowHeightPanel, 55, 2, 99, 20);
  rowHeightSizer->Add(rowHeightSpin, 0, wxALL | centred, BORDER);
  Finish(rowHeightPanel, rowHeightSizer);
  rightColumn->Add(rowHeightPanel, 0, wxALL, BORDER);

  prefsGroup->Add(rightColumn, 1, wxEXPAND, BORDER);
  prefsRow->Add(prefsGroup, 1, wxEXPAND, BORDER);
  prefsSizer->Add(prefsRow, 1, wxEXPAND, BORDER);
  Finish(prefsPage, prefsSizer);
}

// Called with true by the constructor and with false by the destructor. Both calls go through the
// same list, so each Bind has a matching Unbind.
void FIN::LinkEvents(bool on) {
  Link(on, this, wxEVT_CLOSE_WINDOW, &FIN::OnClose, this);
  for (const TestPanelSpec& test : TEST_PANELS) {
    Link(on, this->*test.check, wxEVT_CHECKBOX, &FIN::OnTestCheck, this);
    for (size_t k = 0; k < test.paramCount; ++k) {
      const ParamSpec& p = test.params[k];
      // Only parameters that name a spin handler are linked; the other controls of a row get no
      // event binding here.
      if (!p.onSpin) continue;
      // A spin button sends wxEVT_SPIN and a spin control sends wxEVT_SPINCTRL, so the event type
      // depends on the kind of control.
      if (p.kind == ParamKind::SpinButton)
        Link(on, this->*p.button, wxEVT_SPIN, p.onSpin, this);
      else
        Link(on, this->*p.spin, wxEVT_SPINCTRL, p.onSpin, this);
    }
  }
  Link(on, presetCombo, wxEVT_TEXT, &FIN::OnPresetText, this);
  Link(on, loadToggle, wxEVT_TOGGLEBUTTON, &FIN::OnLoadPreset, this);
  Link(on, savePresetButton, wxEVT_BUTTON, &FIN::OnSavePreset, this);
  Link(on, deletePresetButton, wxEVT_BUTTON, &FIN::OnDeletePreset, this);
  // Disable all and Enable all share OnEnableAll, so the handler must tell the two buttons apart
  // by the event's source.
  Link(on, disableAllButton, wxEVT_BUTTON, &FIN::OnEnableAll, this);
  Link(on, enableAllButton, wxEVT_BUTTON, &FIN::OnEnableAll, this);
  Link(on, autohideToggle, wxEVT_TOGGLEBUTTON, &FIN::OnAutohide, this);
  Link(on, startButton, wxEVT_BUTTON, &FIN::OnStart, this);
  Link(on, selectFileButton, wxEVT_BUTTON, &FIN::OnSelectFile, this);
  // The file box has two handlers: one for picking from its list and one for every change of its
  // text.
  Link(on, fileCombo, wxEVT_COMBOBOX, &FIN::OnFileSelected, this);
  Link(on, fileCombo, wxEVT_TEXT, &FIN::OnFileText, this);
  Link(on, deleteFileButton, wxEVT_BUTTON, &FIN::OnDeleteFile, this);
  Link(on, testList, wxEVT_CHECKLISTBOX, &FIN::OnTestListCheck, this);
  // Up and Down share OnTestListMove, so the handler must tell them apart by the event's source.
  Link(on, upButton, wxEVT_BUTTON, &FIN::OnTestListMove, this);
  Link(on, downButton, wxEVT_BUTTON, &FIN::OnTestListMove, this);
  Link(on, sortButton, wxEVT_BUTTON, &FIN::OnTestListSort, this);
}
