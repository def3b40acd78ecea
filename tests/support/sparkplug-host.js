// A Sparkplug B host for the tests, made only of code nobody here wrote: npm's mqtt client and
// Eclipse Tahu's codec (sparkplug-payload). It subscribes to spBv1.0/# and prints each message
// as one JSON line: {"topic", "qos", "retain", "bytes", "payload"} (the payload decoded by Tahu;
// STATE messages as text). Each line on its standard input is a message to publish:
// {"topic", "sparkplug": {payload as Tahu encodes it}} or {"topic", "text", "retain"}.
//   node sparkplug-host.js mqtt://127.0.0.1:PORT
'use strict';
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');
const Long = require('long');
const readline = require('readline');

const say = (object) => process.stdout.write(JSON.stringify(object, (key, value) =>
  Long.isLong(value) ? Number(value.toString()) : value) + '\n');

const client = mqtt.connect(process.argv[2], { protocolVersion: 4, reconnectPeriod: 200, clean: true });
client.on('connect', () => {
  client.subscribe('spBv1.0/#', { qos: 1 }, (error) => say(error ? { error: String(error) } : { ready: true }));
});
client.on('error', (error) => say({ error: String(error) }));
client.on('message', (topic, bytes, packet) => {
  const line = { topic, qos: packet.qos, retain: packet.retain, bytes: bytes.length };
  if (topic.startsWith('spBv1.0/STATE/')) line.text = bytes.toString('utf8');
  else {
    try { line.payload = sparkplug.decodePayload(bytes); } catch (error) { line.error = String(error); }
  }
  say(line);
});
readline.createInterface({ input: process.stdin }).on('line', (text) => {
  const order = JSON.parse(text);
  const body = order.sparkplug ? Buffer.from(sparkplug.encodePayload(order.sparkplug)) : Buffer.from(order.text || '');
  client.publish(order.topic, body, { qos: 1, retain: !!order.retain }, (error) =>
    say(error ? { error: String(error) } : { published: order.topic }));
}).on('close', () => client.end(false, () => process.exit(0)));
