// Servo arm firmware: reads "servo,angle,speed" lines at 9600 baud and moves the servo.
// The speed field is sent by the program but not used here.
#include <Servo.h>

Servo column;
Servo left_shoulder;
Servo right_shoulder;
Servo grip;

void setup() {
  Serial.begin(9600);
  column.attach(4);
  left_shoulder.attach(5);
  right_shoulder.attach(6);
  grip.attach(7);
}

void loop() {
  if (Serial.available() > 0) {
    String input = Serial.readStringUntil('\n');
    int commaIndex = input.indexOf(',');
    if (commaIndex > 0) {
      int servoNum = input.substring(0, commaIndex).toInt();
      int angle = input.substring(commaIndex + 1).toInt();
      switch (servoNum) {
        case 1:
          column.write(angle);
          break;
        case 2:
          left_shoulder.write(angle);
          break;
        case 3:
          right_shoulder.write(angle);
          break;
        case 4:
          grip.write(angle);
          break;
        default:
          break;
      }
    }
  }
}
