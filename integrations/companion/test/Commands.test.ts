import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
	baudCommand,
	cameraCommand,
	cameraStep,
	gotoCommand,
	lensCommand,
	moveCommand,
	presetCommand,
	protocolCommand,
	steppedSpeed,
} from '../src/Commands.js'
import { parseCameras } from '../src/Names.js'
import { parseStatus, stateText } from '../src/Status.js'
import { usableHost } from '../src/config.js'

test('command lines from button options', () => {
	const cases: Array<[() => string | undefined, string | undefined]> = [
		[() => moveCommand('up-left', 20), 'move up-left 20'],
		[() => moveCommand('down', ' 64 '), 'move down 64'],
		[() => moveCommand('right', '', 24), 'move right 24'],
		[() => moveCommand('right', 'panel', 24), 'move right'],
		[() => moveCommand('left', undefined), 'move left'],
		[() => lensCommand('focus near'), 'focus near'],
		[() => presetCommand('call', 12), 'preset call 12'],
		[() => presetCommand('call', 'Front door'), 'preset call Front door'],
		[() => presetCommand('set', '3', ''), 'preset set 3'],
		[() => presetCommand('set', 3, 'Dock'), 'preset set 3 Dock'],
		[() => presetCommand('clear', 0), 'preset clear 0'],
		[() => cameraCommand('255'), 'camera 255'],
		// As the panel's own camera next/previous: no wrap at either end.
		[() => cameraStep(3, 1), 'camera 4'],
		[() => cameraStep(2, -1), 'camera 1'],
		[() => cameraStep(255, 1), undefined],
		[() => cameraStep(1, -1), undefined],
		[() => protocolCommand('pelco-d'), 'protocol Pelco-D'],
		[() => baudCommand('2400'), 'baud 2400'],
		[() => gotoCommand('359.99', '-90', ''), 'goto 359.99 -90'],
		[() => gotoCommand(12.5, 10, 100), 'goto 12.5 10 100'],
	]
	for (const [make, expected] of cases) assert.equal(make(), expected, make.toString())
	assert.deepEqual([steppedSpeed(60, 8), steppedSpeed(4, -8), steppedSpeed(32, 8)], [64, 0, 40])
})

test('options that make no command, or would smuggle a second line, are refused', () => {
	const refused: Array<() => string> = [
		() => moveCommand('sideways', 1),
		() => moveCommand('up', 65),
		() => moveCommand('up', '-1'),
		() => moveCommand('up', '1.5'),
		() => moveCommand('up', '$(kelvarin:speed)'),
		() => lensCommand('zoom'),
		() => presetCommand('call', 256),
		() => presetCommand('clear', 'Dock'),
		() => presetCommand('call', 'Dock\nmove up'),
		() => presetCommand('set', 4, 'A\rB'),
		() => cameraCommand(0),
		() => cameraCommand('2 3'),
		() => protocolCommand('Pelco-X'),
		() => baudCommand(9601),
		() => baudCommand('9600\nstop'),
		() => gotoCommand('360', '0', ''),
		() => gotoCommand('0', '91', ''),
		() => gotoCommand('0', '0', '100.5'),
		() => gotoCommand('1e2', '0', ''),
		() => gotoCommand('0', '0 stop', ''),
	]
	for (const make of refused) assert.throws(make, RangeError, make.toString())
})

test('status lines: fields read by name, missing ones empty, unknown ones ignored', () => {
	assert.deepEqual(
		parseStatus(
			'ok camera=1 protocol=Pelco-P port=COM1 link=up logged-in=yes moving=no camera-name=Gate%20%E9%97%A8 baud=4800 position=ok pan=12.50 tilt=-3.25 zoom=40 position-age-ms=120 future=1',
		),
		{
			connected: true,
			loggedIn: true,
			linkUp: true,
			moving: false,
			camera: 1,
			cameraName: 'Gate 门',
			protocol: 'Pelco-P',
			port: 'COM1',
			baud: '4800',
			position: 'ok',
			pan: '12.50',
			tilt: '-3.25',
			zoom: '40',
			positionAgeMs: '120',
		},
	)
	const older = parseStatus('ok camera=7 protocol=Pelco-D port=COM2 link=down logged-in=yes moving=yes')
	assert.deepEqual(
		[older.cameraName, older.camera, older.linkUp, older.moving, older.baud, older.position],
		['', 7, false, true, '', ''],
	)
	assert.equal(stateText(older), 'LINE DOWN')
	const locked = parseStatus('error locked')
	assert.deepEqual(
		[locked.connected, locked.loggedIn, locked.camera, stateText(locked)],
		[true, false, undefined, 'LOGIN'],
	)
	assert.equal(parseStatus('ok moving=yes link=up logged-in=yes').moving, true)
})

test('the cameras answer: each camera with its named presets; what does not read is skipped', () => {
	assert.deepEqual(parseCameras('ok COM1.1:Gate:3=Front%20door,12=Dock COM2.7:Yard:200=Loading%20bay COM2.9::5=Pier'), [
		{
			port: 'COM1',
			camera: 1,
			name: 'Gate',
			presets: [
				{ number: 3, name: 'Front door' },
				{ number: 12, name: 'Dock' },
			],
		},
		{ port: 'COM2', camera: 7, name: 'Yard', presets: [{ number: 200, name: 'Loading bay' }] },
		{ port: 'COM2', camera: 9, name: '', presets: [{ number: 5, name: 'Pier' }] },
	])
	assert.deepEqual(parseCameras('ok'), [])
	assert.deepEqual(parseCameras('error locked'), [])
	assert.deepEqual(parseCameras('ok COM1.0:A: COM1.2:B:300=X,4= COM1.3:C'), [
		{ port: 'COM1', camera: 2, name: 'B', presets: [] },
	])
})

test('the host field: an address or a host name, nothing that could carry more', () => {
	for (const host of ['127.0.0.1', 'localhost', '::1', '[::1]', 'panel-1.example']) assert.ok(usableHost(host), host)
	for (const host of ['', '127.0.0.1:4610', 'a b', 'host\n', '-bad', 'http://x', 42])
		assert.ok(!usableHost(host), String(host))
})
