<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ArmView</name>
    <message>
        <source> (вне 0–180°)</source>
        <translation> (outside 0–180°)</translation>
    </message>
    <message>
        <source> (ограничено настройкой)</source>
        <translation> (limited by the servo settings)</translation>
    </message>
    <message>
        <source>Схема руки</source>
        <translation>Arm diagram</translation>
    </message>
    <message>
        <source>Ползунки: %1; </source>
        <translation>Sliders: %1; </translation>
    </message>
    <message>
        <source>плата (на схеме): %1</source>
        <translation>board (on the diagram): %1</translation>
    </message>
    <message>
        <source>плата: %1</source>
        <translation>board: %1</translation>
    </message>
    <message>
        <source>плата, нет соединения: %1</source>
        <translation>board, not connected: %1</translation>
    </message>
    <message>
        <source>; команда %1: %2</source>
        <translation>; command %1: %2</translation>
    </message>
    <message>
        <source>Ползунки</source>
        <translatorcomment>Legend: the pose the sliders set</translatorcomment>
        <translation>Sliders</translation>
    </message>
    <message>
        <source>Плата (на схеме)</source>
        <translatorcomment>Legend: the simulated board</translatorcomment>
        <translation>Board (on the diagram)</translation>
    </message>
    <message>
        <source>Плата</source>
        <translatorcomment>Legend: the pose the board was sent</translatorcomment>
        <translation>Board</translation>
    </message>
    <message>
        <source>Плата: нет соединения</source>
        <translation>Board: not connected</translation>
    </message>
    <message>
        <source>Команда %1</source>
        <translation>Command %1</translation>
    </message>
    <message>
        <source>Сверху</source>
        <translatorcomment>Heading of the arm seen from above</translatorcomment>
        <translation>Top view</translation>
    </message>
    <message>
        <source>Сбоку</source>
        <translatorcomment>Heading of the arm seen from the side</translatorcomment>
        <translation>Side view</translation>
    </message>
</context>
<context>
    <name>BoardManager</name>
    <message>
        <source>Файл %1 не найден!</source>
        <translation>File %1 not found!</translation>
    </message>
    <message>
        <source>это каталог, а не файл</source>
        <translation>it is a folder, not a file</translation>
    </message>
    <message>
        <source>Не удалось прочитать список плат %1: %2</source>
        <translation>Could not read the board list %1: %2</translation>
    </message>
    <message>
        <source>файл начинается с метки порядка байтов (BOM)</source>
        <translation>the file starts with a byte order mark (BOM)</translation>
    </message>
    <message>
        <source>неверный JSON: нулевой байт на позиции %1</source>
        <translation>invalid JSON: null byte at position %1</translation>
    </message>
    <message>
        <source>неверный JSON: %1</source>
        <translation>invalid JSON: %1</translation>
    </message>
    <message>
        <source>ожидался объект JSON</source>
        <translation>a JSON object was expected</translation>
    </message>
    <message>
        <source>значение платы «%1» не строка</source>
        <translation>the value of board “%1” is not a string</translation>
    </message>
</context>
<context>
    <name>CalibrationDialog</name>
    <message>
        <source>Настройка сервоприводов (*.json);;Все файлы (*)</source>
        <translation>Servo settings (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>Настройка сервоприводов</source>
        <translation>Servo Settings</translation>
    </message>
    <message>
        <source>Минимум</source>
        <translatorcomment>Column heading: the smallest angle</translatorcomment>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>Максимум</source>
        <translatorcomment>Column heading: the largest angle</translatorcomment>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>Поправка</source>
        <translatorcomment>Column heading: degrees added to every angle to line up the horn</translatorcomment>
        <translation>Trim</translation>
    </message>
    <message>
        <source>%1, минимум</source>
        <translation>%1, minimum</translation>
    </message>
    <message>
        <source>Наименьший угол, на который программа повернёт этот сервопривод</source>
        <translation>The smallest angle the program will turn this servo to</translation>
    </message>
    <message>
        <source>%1, максимум</source>
        <translation>%1, maximum</translation>
    </message>
    <message>
        <source>Наибольший угол, на который программа повернёт этот сервопривод</source>
        <translation>The largest angle the program will turn this servo to</translation>
    </message>
    <message>
        <source>%1, поправка</source>
        <translation>%1, trim</translation>
    </message>
    <message>
        <source>Сколько градусов добавить к каждому углу, чтобы выровнять рычаг</source>
        <translation>Degrees to add to every angle to line up the horn</translation>
    </message>
    <message>
        <source>Обратное направление</source>
        <translation>Reversed</translation>
    </message>
    <message>
        <source>%1, обратное направление</source>
        <translation>%1, reversed</translation>
    </message>
    <message>
        <source>Сервопривод установлен наоборот: плата получает 180° минус угол</source>
        <translation>The servo is mounted the other way round: the board gets 180° minus the angle</translation>
    </message>
    <message>
        <source>%1, замечание</source>
        <translation>%1, note</translation>
    </message>
    <message>
        <source>Сохранить в файл…</source>
        <translation>Save to File…</translation>
    </message>
    <message>
        <source>Записать эти строки в файл, чтобы взять их с рукой</source>
        <translation>Write these rows to a file to take along with the arm</translation>
    </message>
    <message>
        <source>Загрузить из файла…</source>
        <translation>Load from File…</translation>
    </message>
    <message>
        <source>Взять строки из файла, сохранённого раньше</source>
        <translation>Take the rows from a file saved earlier</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Принять строки и запомнить их</source>
        <translation>Accept the rows and remember them</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Закрыть, ничего не меняя</source>
        <translation>Close without changing anything</translation>
    </message>
    <message>
        <source>По умолчанию</source>
        <translation>Defaults</translation>
    </message>
    <message>
        <source>Вернуть всем строкам 0°, 180°, поправку 0° и прямое направление</source>
        <translation>Set every row back to 0°, 180°, a trim of 0° and normal direction</translation>
    </message>
    <message>
        <source>Минимум должен быть меньше максимума.</source>
        <translation>The minimum must be less than the maximum.</translation>
    </message>
    <message>
        <source>При перезагрузке платы сервопривод на миг встанет на 90°, вне этого диапазона.</source>
        <translation>When the board restarts, the servo briefly goes to 90°, outside this range.</translation>
    </message>
    <message>
        <source>Сохранить настройку сервоприводов</source>
        <translation>Save Servo Settings</translation>
    </message>
    <message>
        <source>Файл не сохранён: минимум должен быть меньше максимума.</source>
        <translation>File not saved: the minimum must be less than the maximum.</translation>
    </message>
    <message>
        <source>Не удалось сохранить настройку: </source>
        <translation>Could not save the settings: </translation>
    </message>
    <message>
        <source>Настройка сохранена в %1</source>
        <translation>Settings saved to %1</translation>
    </message>
    <message>
        <source>Загрузить настройку сервоприводов</source>
        <translation>Load Servo Settings</translation>
    </message>
    <message>
        <source>Файл %1 не загружен, строки не изменены: %2</source>
        <translation>File %1 not loaded, the rows are unchanged: %2</translation>
    </message>
    <message>
        <source>Настройка загружена из %1</source>
        <translation>Settings loaded from %1</translation>
    </message>
</context>
<context>
    <name>CalibrationFile</name>
    <message>
        <source>%1: нет поля «%2»</source>
        <translation>%1: no “%2” field</translation>
    </message>
    <message>
        <source>%1: «%2» должно быть целым числом</source>
        <translation>%1: “%2” must be a whole number</translation>
    </message>
    <message>
        <source>%1: «%2» вне диапазона от %3 до %4</source>
        <translation>%1: “%2” is outside the range %3 to %4</translation>
    </message>
    <message>
        <source>файл пуст</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>файл больше 64 КиБ</source>
        <translation>the file is larger than 64 KiB</translation>
    </message>
    <message>
        <source>файл не в формате JSON</source>
        <translation>the file is not JSON</translation>
    </message>
    <message>
        <source>в файле нет списка «servos»</source>
        <translation>the file has no “servos” list</translation>
    </message>
    <message>
        <source>в «servos» должно быть %1 строки, найдено: %2</source>
        <translation>“servos” must have %1 rows, found: %2</translation>
    </message>
    <message>
        <source>%1: ожидался объект</source>
        <translation>%1: an object was expected</translation>
    </message>
    <message>
        <source>%1: лишнее поле «%2»</source>
        <translation>%1: unexpected field “%2”</translation>
    </message>
    <message>
        <source>%1: «reversed» должно быть true или false</source>
        <translation>%1: “reversed” must be true or false</translation>
    </message>
    <message>
        <source>%1: минимум должен быть меньше максимума</source>
        <translation>%1: the minimum must be less than the maximum</translation>
    </message>
</context>
<context>
    <name>CommandEditor</name>
    <message>
        <source>Значения команды %1 вне диапазона ползунков: взяты ближайшие.</source>
        <translation>Values of command %1 are outside the sliders’ range: the nearest were used.</translation>
    </message>
</context>
<context>
    <name>CommandExamples</name>
    <message>
        <source>Приветствие</source>
        <translatorcomment>Name of a shipped example: the arm waves hello</translatorcomment>
        <translation>Wave</translation>
    </message>
    <message>
        <source>Взять и положить</source>
        <translatorcomment>Name of a shipped example</translatorcomment>
        <translation>Pick and Place</translation>
    </message>
    <message>
        <source>Кивок</source>
        <translatorcomment>Name of a shipped example: the arm nods</translatorcomment>
        <translation>Nod</translation>
    </message>
</context>
<context>
    <name>CommandFile</name>
    <message>
        <source>строка %1, столбец %2</source>
        <translation>line %1, column %2</translation>
    </message>
    <message>
        <source>файл обрывается (%1)</source>
        <translation>the file ends too early (%1)</translation>
    </message>
    <message>
        <source>символ «%1»</source>
        <translation>character “%1”</translation>
    </message>
    <message>
        <source>байт 0x%1</source>
        <translation>byte 0x%1</translation>
    </message>
    <message>
        <source>ошибка синтаксиса JSON (%1, %2)</source>
        <translation>JSON syntax error (%1, %2)</translation>
    </message>
    <message>
        <source>число %1 в «%2» не целое</source>
        <translation>the number %1 in “%2” is not whole</translation>
    </message>
    <message>
        <source>лишнее поле «%1»</source>
        <translation>unexpected field “%1”</translation>
    </message>
    <message>
        <source>поле «%1» повторяется</source>
        <translation>the field “%1” appears twice</translation>
    </message>
    <message>
        <source>нет поля «%1»</source>
        <translation>no “%1” field</translation>
    </message>
    <message>
        <source>в «%1» должно быть %2, найдено: %3</source>
        <translation>“%1” must hold %2, found: %3</translation>
    </message>
    <message>
        <source>команда %1: %2</source>
        <translation>command %1: %2</translation>
    </message>
    <message>
        <source>в файле должен быть массив команд</source>
        <translation>the file must hold an array of commands</translation>
    </message>
    <message>
        <source>ожидался объект с полями «angles» и «speeds»</source>
        <translation>an object with “angles” and “speeds” fields was expected</translation>
    </message>
    <message>
        <source>«%1» должно быть массивом из %2</source>
        <translation>“%1” must be an array of %2</translation>
    </message>
    <message>
        <source>в «%1» допустимы только целые числа</source>
        <translation>“%1” may hold whole numbers only</translation>
    </message>
    <message>
        <source>неожиданное значение</source>
        <translation>unexpected value</translation>
    </message>
    <message>
        <source>число %1 в «%2» вне диапазона от %3 до %4</source>
        <translation>the number %1 in “%2” is outside the range %3 to %4</translation>
    </message>
    <message>
        <source>файл начинается с метки порядка байтов (BOM)</source>
        <translation>the file starts with a byte order mark (BOM)</translation>
    </message>
    <message>
        <source>файл пуст</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>файл больше 16 МиБ</source>
        <translation>the file is larger than 16 MiB</translation>
    </message>
</context>
<context>
    <name>CommandManager</name>
    <message>
        <source>Воспроизведена команда %1</source>
        <translation>Played command %1</translation>
    </message>
    <message>
        <source>Команда %1: %2</source>
        <translation>Command %1: %2</translation>
    </message>
    <message>
        <source>Задержка должна быть целым числом миллисекунд.</source>
        <translation>The delay must be a whole number of milliseconds.</translation>
    </message>
    <message>
        <source>Не удалось сохранить команды: </source>
        <translation>Could not save the commands: </translation>
    </message>
    <message>
        <source>Команды сохранены в commands.json</source>
        <translation>Commands saved to commands.json</translation>
    </message>
    <message>
        <source>Файл команд не найден.</source>
        <translation>Command file not found.</translation>
    </message>
    <message>
        <source>Не удалось загрузить команды: </source>
        <translation>Could not load the commands: </translation>
    </message>
    <message>
        <source>Команды загружены из commands.json</source>
        <translation>Commands loaded from commands.json</translation>
    </message>
    <message>
        <source>Команды загружены из %1</source>
        <translation>Commands loaded from %1</translation>
    </message>
    <message>
        <source>Команды сохранены в %1</source>
        <translation>Commands saved to %1</translation>
    </message>
    <message>
        <source>Файлы команд (*.json)</source>
        <translation>Command files (*.json)</translation>
    </message>
    <message>
        <source>Открыть команды</source>
        <translation>Open Commands</translation>
    </message>
    <message>
        <source>Сохранить команды</source>
        <translation>Save Commands</translation>
    </message>
</context>
<context>
    <name>FirmwareUploader</name>
    <message>
        <source>Не найдена программа arduino-cli. Установите её и добавьте в PATH.</source>
        <translation>arduino-cli was not found. Install it and add it to PATH.</translation>
    </message>
    <message>
        <source>Где взять arduino-cli: https://arduino.github.io/arduino-cli/latest/installation/
Для Windows — архив со страницы выпусков: https://github.com/arduino/arduino-cli/releases
Как установить программу и добавить её в PATH: Справка → Руководство пользователя, раздел «Установка arduino-cli».</source>
        <translation>Where to get arduino-cli: https://arduino.github.io/arduino-cli/latest/installation/
For Windows, the archive from the releases page: https://github.com/arduino/arduino-cli/releases
How to install it and add it to PATH: Help → User Guide, section “Установка arduino-cli” (the guide is in Russian).</translation>
    </message>
    <message>
        <source>Проверка порта</source>
        <translation>Checking the port</translation>
    </message>
    <message>
        <source>Установка платформы arduino:avr</source>
        <translation>Installing the arduino:avr platform</translation>
    </message>
    <message>
        <source>Установка библиотеки Servo</source>
        <translation>Installing the Servo library</translation>
    </message>
    <message>
        <source>Сборка скетча</source>
        <translation>Compiling the sketch</translation>
    </message>
    <message>
        <source>Загрузка в плату</source>
        <translation>Uploading to the board</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Неожиданная ошибка</source>
        <translation>Unexpected Error</translation>
    </message>
    <message>
        <source>Имя рабочей папки «%1» не подходит для скетча: только латинские буквы, цифры, «_», «-» и «.».</source>
        <translation>The working folder’s name “%1” cannot be used for a sketch: only Latin letters, digits, “_”, “-” and “.” are allowed.</translation>
    </message>
    <message>
        <source>Имя должно начинаться с латинской буквы, цифры или знака подчёркивания, не может кончаться точкой и должно быть не длиннее 63 знаков.
Переименуйте папку или перенесите программу в папку с таким именем, например C:\Kestrium, и снова нажмите «Загрузить прошивку».</source>
        <translation>The name must start with a Latin letter, a digit or an underscore, cannot end with a dot and must be at most 63 characters long.
Rename the folder or move the program to a folder with such a name, for example C:\Kestrium, and click “Upload Firmware” again.</translation>
    </message>
    <message>
        <source>Не удалось сохранить ваш файл %1 как %2: %3</source>
        <translation>Could not save your file %1 as %2: %3</translation>
    </message>
    <message>
        <source>Не удалось записать файл прошивки %1: %2</source>
        <translation>Could not write the firmware file %1: %2</translation>
    </message>
    <message>
        <source>Ваш файл %1 сохранён как %2.</source>
        <translation>Your file %1 was saved as %2.</translation>
    </message>
    <message>
        <source>Выберите плату.</source>
        <translation>Select a board.</translation>
    </message>
    <message>
        <source>Файл прошивки не найден:
%1</source>
        <translation>Firmware file not found:
%1</translation>
    </message>
    <message>
        <source>Выберите COM порт.</source>
        <translation>Select a COM port.</translation>
    </message>
    <message>
        <source>Порт %1 занят.</source>
        <translation>Port %1 is busy.</translation>
    </message>
    <message>
        <source>Прежнее открытие порта %1 так и не вернулось из системы, и порт остаётся за ним.</source>
        <translation>An earlier attempt to open port %1 never came back from the system, and it still holds the port.</translation>
    </message>
    <message>
        <source>Успех</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>Прошивка успешно загружена!</source>
        <translation>Firmware uploaded successfully!</translation>
    </message>
    <message>
        <source>Выбранный порт не поддерживает Arduino плату.</source>
        <translation>The selected port does not have an Arduino board.</translation>
    </message>
    <message>
        <source>Загрузка прервана</source>
        <translation>Upload cancelled</translation>
    </message>
    <message>
        <source>
Плата могла остаться без рабочего скетча. Новая загрузка прошивки это исправит.</source>
        <translation>
The board may be left without a working sketch. Uploading the firmware again will fix it.</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Убедитесь, что плата подключена и выбрана правильно.</source>
        <translation>Make sure the board is connected and the right one is selected.</translation>
    </message>
    <message>
        <source>Не удалось загрузить прошивку:
%1</source>
        <translation>Could not upload the firmware:
%1</translation>
    </message>
</context>
<context>
    <name>GuideWindow</name>
    <message>
        <source>Руководство пользователя</source>
        <translation>User Guide</translation>
    </message>
    <message>
        <source>Назад</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Вернуться туда, откуда перешли по ссылке (Alt+Влево)</source>
        <translation>Go back to where you followed the link from (Alt+Left)</translation>
    </message>
    <message>
        <source>Найти:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>Найти в руководстве</source>
        <translation>Find in the guide</translation>
    </message>
    <message>
        <source>Слово из руководства (Ctrl+F)</source>
        <translation>A word from the guide (Ctrl+F)</translation>
    </message>
    <message>
        <source>Найти далее</source>
        <translation>Find Next</translation>
    </message>
    <message>
        <source>Следующее место с этим словом (F3)</source>
        <translation>The next place with this word (F3)</translation>
    </message>
    <message>
        <source>Не найдено</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>Руководство написано по-русски.</source>
        <translation>This guide is in Russian.</translation>
    </message>
</context>
<context>
    <name>MainApp</name>
    <message>
        <source>Управляет сервоприводами и сенсорами для роботов и устройств, обеспечивает управление углами и скоростью.</source>
        <translation>Drives the servos and sensors of robots and devices, with control of angles and speed.</translation>
    </message>
    <message>
        <source>Кестриум</source>
        <translatorcomment>The program’s name</translatorcomment>
        <translation>Kestrium</translation>
    </message>
    <message>
        <source>Менеджер Сервоприводов</source>
        <translation>Servo Manager</translation>
    </message>
    <message>
        <source>Запустить</source>
        <translatorcomment>Button that opens the Servo Manager</translatorcomment>
        <translation>Launch</translation>
    </message>
</context>
<context>
    <name>PlaybackStop</name>
    <message>
        <source>Воспроизведение остановлено</source>
        <translation>Playback stopped</translation>
    </message>
    <message>
        <source>Движение остановлено</source>
        <translation>Motion stopped</translation>
    </message>
</context>
<context>
    <name>PortWatcher</name>
    <message>
        <source>Производитель: %1</source>
        <translation>Manufacturer: %1</translation>
    </message>
    <message>
        <source>Серийный номер: %1</source>
        <translation>Serial number: %1</translation>
    </message>
    <message>
        <source>Система не сообщает сведений об устройстве</source>
        <translation>The system gives no details about the device</translation>
    </message>
</context>
<context>
    <name>SerialHandler</name>
    <message>
        <source>Список портов обновлен</source>
        <translation>Port list refreshed</translation>
    </message>
    <message>
        <source>На %1 теперь другое устройство: подключитесь заново.</source>
        <translation>%1 now has another device: connect again.</translation>
    </message>
    <message>
        <source>Соединение потеряно: %1</source>
        <translation>Connection lost: %1</translation>
    </message>
    <message>
        <source>Порт не выбран</source>
        <translation>No port selected</translation>
    </message>
    <message>
        <source>Порт не доступен</source>
        <translation>Port not available</translation>
    </message>
    <message>
        <source>Порт отключен</source>
        <translation>Port disconnected</translation>
    </message>
    <message>
        <source>Не удалось переподключиться к порту</source>
        <translation>Could not reconnect to the port</translation>
    </message>
    <message>
        <source>Подключение к %1…</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>Подключено к %1</source>
        <translation>Connected to %1</translation>
    </message>
    <message>
        <source>Без платы: движения на схеме</source>
        <translation>No board: motions on the diagram</translation>
    </message>
    <message>
        <source>Нет соединения</source>
        <translation>Not connected</translation>
    </message>
</context>
<context>
    <name>ServoChannels</name>
    <message>
        <source>Колонна</source>
        <translatorcomment>The servo that turns the whole arm round</translatorcomment>
        <translation>Base</translation>
    </message>
    <message>
        <source>Левое плечо</source>
        <translation>Left Shoulder</translation>
    </message>
    <message>
        <source>Правое плечо</source>
        <translation>Right Shoulder</translation>
    </message>
    <message>
        <source>Захват</source>
        <translatorcomment>The servo that opens and closes the claw</translatorcomment>
        <translation>Gripper</translation>
    </message>
    <message>
        <source>четыре числа</source>
        <translatorcomment>As in: “angles” must hold four numbers</translatorcomment>
        <translation>four numbers</translation>
    </message>
    <message>
        <source>четырёх чисел</source>
        <translatorcomment>As in: “angles” must be an array of four numbers</translatorcomment>
        <translation>four numbers</translation>
    </message>
</context>
<context>
    <name>ServoControllerApp</name>
    <message>
        <source>Версия программы: %1</source>
        <translation>Program version: %1</translation>
    </message>
    <message>
        <source>Версия Qt: %1</source>
        <translation>Qt version: %1</translation>
    </message>
    <message>
        <source>Рабочая папка: %1</source>
        <translation>Working folder: %1</translation>
    </message>
    <message>
        <source>Файл настроек: %1</source>
        <translation>Settings file: %1</translation>
    </message>
    <message>
        <source>Программа arduino-cli: %1</source>
        <translation>arduino-cli program: %1</translation>
    </message>
    <message>
        <source>Версия arduino-cli: %1</source>
        <translation>arduino-cli version: %1</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>О компании</source>
        <translation>About the Company</translation>
    </message>
    <message>
        <source>Информация о компании.</source>
        <translation>About the company.</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Информация о программе.</source>
        <translation>About the program.</translation>
    </message>
    <message>
        <source>не найдена</source>
        <translatorcomment>Of the arduino-cli program</translatorcomment>
        <translation>not found</translation>
    </message>
    <message>
        <source>определяется…</source>
        <translatorcomment>Of the arduino-cli version, while it is being asked for</translatorcomment>
        <translation>checking…</translation>
    </message>
    <message>
        <source>не удалось определить</source>
        <translatorcomment>Of the arduino-cli version</translatorcomment>
        <translation>could not be determined</translation>
    </message>
</context>
<context>
    <name>ServoHandler</name>
    <message>
        <source>Соединение с портом не установлено.</source>
        <translation>Not connected to a port.</translation>
    </message>
    <message>
        <source>Порт закрыт для передачи сигнала.</source>
        <translation>The port is closed for sending.</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Произошла ошибка при отправке данных: </source>
        <translation>An error occurred while sending data: </translation>
    </message>
</context>
<context>
    <name>UIComponents</name>
    <message>
        <source>1°/с</source>
        <translatorcomment>Degrees per second, under the speed slider</translatorcomment>
        <translation>1°/s</translation>
    </message>
    <message>
        <source>25°/с</source>
        <translation>25°/s</translation>
    </message>
    <message>
        <source>50°/с</source>
        <translation>50°/s</translation>
    </message>
    <message>
        <source>75°/с</source>
        <translation>75°/s</translation>
    </message>
    <message>
        <source>100°/с</source>
        <translation>100°/s</translation>
    </message>
    <message>
        <source>Менеджер Сервоприводов</source>
        <translation>Servo Manager</translation>
    </message>
    <message>
        <source>Выберите плату:</source>
        <translation>Board:</translation>
    </message>
    <message>
        <source>Плата</source>
        <translatorcomment>Accessible name of the board list</translatorcomment>
        <translation>Board</translation>
    </message>
    <message>
        <source>Выберите COM порт:</source>
        <translation>COM port:</translation>
    </message>
    <message>
        <source>Порт</source>
        <translatorcomment>Accessible name of the port list</translatorcomment>
        <translation>Port</translation>
    </message>
    <message>
        <source>Подключиться</source>
        <translatorcomment>Button: connect to the selected port</translatorcomment>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Загрузить прошивку</source>
        <translatorcomment>Button: compile the sketch and write it to the board</translatorcomment>
        <translation>Upload Firmware</translation>
    </message>
    <message>
        <source>Обновить порты</source>
        <translation>Refresh Ports</translation>
    </message>
    <message>
        <source>Нет соединения</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Угол поворота</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>Скорость</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Задержка (мс):</source>
        <translation>Delay (ms):</translation>
    </message>
    <message>
        <source>Задержка (мс)</source>
        <translation>Delay (ms)</translation>
    </message>
    <message>
        <source>Недоступно без платы: снимите «Без платы» в меню «Воспроизведение», чтобы подключиться к плате.</source>
        <translation>Not available without a board: clear “No Board” in the “Playback” menu to connect to the board.</translation>
    </message>
    <message>
        <source>Недоступно без платы: снимите «Без платы» в меню «Воспроизведение», чтобы загрузить прошивку.</source>
        <translation>Not available without a board: clear “No Board” in the “Playback” menu to upload the firmware.</translation>
    </message>
    <message>
        <source>Нет доступных портов</source>
        <translation>No ports available</translation>
    </message>
    <message>
        <source>Воспроизведение</source>
        <translatorcomment>Menu</translatorcomment>
        <translation>Playback</translation>
    </message>
    <message>
        <source>Воспроизвести с выбранной</source>
        <translation>Play from Selected</translation>
    </message>
    <message>
        <source>Остановить воспроизведение</source>
        <translation>Stop Playback</translation>
    </message>
    <message>
        <source>По кругу</source>
        <translatorcomment>Playback goes on from the last command to the first</translatorcomment>
        <translation>Loop</translation>
    </message>
    <message>
        <source>Без платы</source>
        <translatorcomment>The arm diagram stands in for the board</translatorcomment>
        <translation>No Board</translation>
    </message>
    <message>
        <source>Плавное движение</source>
        <translatorcomment>The servos move at their set speeds</translatorcomment>
        <translation>Smooth Motion</translation>
    </message>
    <message>
        <source>Настройка сервоприводов…</source>
        <translation>Servo Settings…</translation>
    </message>
    <message>
        <source>Команды</source>
        <translatorcomment>Menu, and accessible name of the command list</translatorcomment>
        <translation>Commands</translation>
    </message>
    <message>
        <source>Открыть…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translatorcomment>Menu item: save the command list</translatorcomment>
        <translation>Save</translation>
    </message>
    <message>
        <source>Сохранить как…</source>
        <translation>Save As…</translation>
    </message>
    <message>
        <source>Примеры</source>
        <translatorcomment>Menu of shipped command sequences</translatorcomment>
        <translation>Examples</translation>
    </message>
    <message>
        <source>Вставить после выбранной</source>
        <translation>Insert After Selected</translation>
    </message>
    <message>
        <source>Заменить выбранную</source>
        <translation>Replace Selected</translation>
    </message>
    <message>
        <source>Дублировать</source>
        <translation>Duplicate</translation>
    </message>
    <message>
        <source>Переместить вверх</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>Переместить вниз</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>Позу в ползунки</source>
        <translatorcomment>Set the sliders to the selected command’s pose</translatorcomment>
        <translation>Pose to Sliders</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translatorcomment>Edit action, not “Cancel”</translatorcomment>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translatorcomment>Edit action, not “Repeat”</translatorcomment>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Удалить команду</source>
        <translation>Delete Command</translation>
    </message>
    <message>
        <source>Справка</source>
        <translatorcomment>Menu</translatorcomment>
        <translation>Help</translation>
    </message>
    <message>
        <source>Руководство пользователя</source>
        <translation>User Guide</translation>
    </message>
    <message>
        <source>О компании</source>
        <translation>About the Company</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>%1, угол</source>
        <translation>%1, angle</translation>
    </message>
    <message>
        <source>%1, скорость</source>
        <translation>%1, speed</translation>
    </message>
    <message>
        <source>Добавить команду</source>
        <translation>Add Command</translation>
    </message>
    <message>
        <source>Пошаговое воспроизведение</source>
        <translatorcomment>Plays the next command, one per click</translatorcomment>
        <translation>Step Playback</translation>
    </message>
    <message>
        <source>Автоматическое воспроизведение</source>
        <translatorcomment>Plays all commands in turn with the delay</translatorcomment>
        <translation>Auto Playback</translation>
    </message>
    <message>
        <source>Сохранить команды в файл</source>
        <translation>Save Commands to File</translation>
    </message>
    <message>
        <source>Загрузить команды из файла</source>
        <translation>Load Commands from File</translation>
    </message>
</context>
<context>
    <name>UploadProgressWindow</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Загрузка прошивки</source>
        <translation>Uploading Firmware</translation>
    </message>
    <message>
        <source>Шаг %1 из %2: %3</source>
        <translation>Step %1 of %2: %3</translation>
    </message>
    <message>
        <source>Загрузка прерывается…</source>
        <translation>Cancelling the upload…</translation>
    </message>
    <message>
        <source>Время шага: %1 с</source>
        <translation>Step time: %1 s</translation>
    </message>
</context>
</TS>
