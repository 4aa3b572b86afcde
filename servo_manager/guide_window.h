#pragma once
// GuideWindow: the user guide in a window of the program, from the page compiled into its
// resources: the guide's sections, pictures and links, a search field (Ctrl+F) and the size
// the user left the window at. One for the whole program, whichever window asked for it.

#include <QUrl>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;

class GuideWindow : public QWidget {
    Q_OBJECT

public:
    ~GuideWindow() override;

    // Shows the guide, at the section of that heading anchor when one is given, and brings its
    // window to the front; made on the first call, and again after the user closed it.
    static GuideWindow* show_guide(const QString& anchor = {});
    // The open window, or null.
    static GuideWindow* open_window();
    // The page the window shows, in the resources.
    static QUrl page_url();

    // Puts the cursor in the search field with its text selected, to type over.
    void start_search();
    // Selects the next (or previous) place of the search field's text, going round at the
    // guide's end; says so under the field when there is none.
    void find_next();
    void find_previous();

    QTextBrowser* guide_browser = nullptr;
    QLineEdit* search_entry = nullptr;
    QPushButton* back_button = nullptr;
    QLabel* search_label = nullptr;
    // Above the search row, shown only while the program speaks English.
    QLabel* language_note = nullptr;
    // Sets every text the window shows in the current language.
    void retranslate();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A switch of "Язык / Language" reaches the window here.
    void changeEvent(QEvent* event) override;

private:
    GuideWindow();
    static QString not_found_text();
    QLabel* find_label = nullptr;
    QPushButton* next_button = nullptr;
    void find(bool backward);
    // As the user types: the match from where the last one began, so that it grows in place.
    void find_as_typed();
};
