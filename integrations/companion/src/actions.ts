// The actions. Each one that fails throws, so Companion reports it ("Error executing action")
// with the panel's answer or the option at fault.
import type { CompanionActionDefinitions, CompanionActionEvent } from '@companion-module/base'
import {
	BAUDS,
	baudCommand,
	cameraCommand,
	cameraStep,
	DIRECTIONS,
	gotoCommand,
	kMaxSpeed,
	lensCommand,
	LENS,
	moveCommand,
	presetCommand,
	PROTOCOLS,
	protocolCommand,
	steppedSpeed,
} from './Commands.js'
import type { HeldCommand, HoldKind } from './Holds.js'
import type { Module, Schema } from './main.js'

type Event = CompanionActionEvent<Schema['actions'][string]['options']>

function checked(what: string, answer: string): void {
	if (answer !== 'ok' && !answer.startsWith('ok ')) throw new Error(`${what}: ${answer}`)
}

export function actionDefinitions(
	module: Module & { setSpeed(speed: number): void },
): CompanionActionDefinitions<Schema['actions']> {
	const holds = (): NonNullable<Module['holds']> => {
		if (!module.holds) throw new Error('Not sent: the connection is not configured')
		return module.holds
	}
	const press = async (event: Event, kind: HoldKind, command: HeldCommand): Promise<void> =>
		checked(typeof command === 'string' ? command : command(), await holds().press(event.controlId, kind, command))
	const letGo = async (event: Event, kind: HoldKind): Promise<void> =>
		checked(`${kind} let go`, await holds().release(event.controlId, kind))
	const stop = async (kind: HoldKind): Promise<void> => checked(`${kind} stop`, await holds().stop(kind))
	const speedField = {
		type: 'textinput' as const,
		id: 'speed',
		label: 'Speed (0..64, or a variable; empty: the module speed; panel: the panel speed box)',
		default: '',
		useVariables: true,
	}
	return {
		move: {
			name: 'Move (on a key press: held until the key is let go)',
			options: [
				{
					type: 'dropdown',
					id: 'direction',
					label: 'Direction',
					default: 'up',
					choices: DIRECTIONS.map((d) => ({ id: d, label: d })),
				},
				speedField,
			],
			callback: async (event) => {
				const { direction, speed } = event.options
				moveCommand(direction, speed, module.speed) // checks the options before anything is held
				// Without a speed of its own, a held key follows the module speed as it changes.
				await press(event, 'move', () => moveCommand(direction, speed, module.speed))
			},
		},
		move_release: {
			name: "Move let go (on the key's release: ends this key's move only)",
			options: [],
			callback: async (event) => letGo(event, 'move'),
		},
		stop: { name: 'Stop (whoever moves the camera)', options: [], callback: async () => stop('move') },
		lens: {
			name: 'Zoom or focus (on a key press: held until the key is let go)',
			options: [
				{
					type: 'dropdown',
					id: 'lens',
					label: 'Zoom or focus',
					default: 'zoom tele',
					choices: LENS.map((l) => ({ id: l, label: l })),
				},
			],
			callback: async (event) => press(event, 'lens', lensCommand(event.options.lens)),
		},
		lens_release: {
			name: "Zoom or focus let go (on the key's release)",
			options: [],
			callback: async (event) => letGo(event, 'lens'),
		},
		lens_stop: { name: 'Lens stop (whoever zooms or focuses)', options: [], callback: async () => stop('lens') },
		speed_set: {
			name: 'Speed: set the module speed',
			options: [{ type: 'number', id: 'speed', label: 'Speed', default: 32, min: 0, max: kMaxSpeed }],
			callback: (event) => module.setSpeed(steppedSpeed(Number(event.options.speed) || 0, 0)),
		},
		speed_step: {
			name: 'Speed: up or down',
			options: [{ type: 'number', id: 'step', label: 'Change by (negative: down)', default: 8, min: -64, max: 64 }],
			callback: (event) => module.setSpeed(steppedSpeed(module.speed, Number(event.options.step) || 0)),
		},
		preset: {
			name: 'Preset call, set or clear',
			options: [
				{
					type: 'dropdown',
					id: 'verb',
					label: 'Preset',
					default: 'call',
					choices: [
						{ id: 'call', label: 'call' },
						{ id: 'set', label: 'set (save)' },
						{ id: 'clear', label: 'clear' },
					],
				},
				{ type: 'textinput', id: 'preset', label: 'Number 0..255 (call: or its name)', default: '1' },
				{ type: 'textinput', id: 'name', label: 'Name to store (set)', default: '' },
			],
			callback: async (event) => {
				const verb = event.options.verb as 'call' | 'set' | 'clear'
				await module.command(presetCommand(verb, event.options.preset, event.options.name))
				if (verb !== 'call') await module.refreshNames()
			},
		},
		named_preset: {
			name: 'Named preset of a camera (the buttons made from the panel names)',
			options: [
				{ type: 'textinput', id: 'port', label: 'Port (COM1..)', default: 'COM1' },
				{ type: 'number', id: 'camera', label: 'Camera', default: 1, min: 1, max: 255 },
				{ type: 'number', id: 'preset', label: 'Preset', default: 1, min: 0, max: 255 },
			],
			callback: async (event) => {
				const camera = cameraCommand(event.options.camera)
				const preset = presetCommand('call', event.options.preset)
				const status = await module.poll()
				if (status.port !== '' && status.port !== event.options.port) {
					throw new Error(`${camera} is on ${String(event.options.port)}; the panel has ${status.port}`)
				}
				if (status.camera !== Number(event.options.camera)) await module.command(camera)
				await module.command(preset)
			},
		},
		auto: { name: 'AUTO', options: [], callback: async () => void (await module.command('auto')) },
		camera: {
			name: 'Camera N',
			options: [{ type: 'textinput', id: 'camera', label: 'Camera (1..255)', default: '1', useVariables: true }],
			callback: async (event) => void (await module.command(cameraCommand(event.options.camera))),
		},
		camera_step: {
			name: 'Camera next or previous (no wrap, as on the panel)',
			options: [
				{
					type: 'dropdown',
					id: 'step',
					label: 'Which',
					default: 1,
					choices: [
						{ id: 1, label: 'next' },
						{ id: -1, label: 'previous' },
					],
				},
			],
			callback: async (event) => {
				// From the camera the panel has now, not the last poll's.
				const status = await module.poll()
				if (status.camera === undefined) throw new Error('The panel has not said which camera it has')
				const line = cameraStep(status.camera, Number(event.options.step))
				if (line) await module.command(line)
			},
		},
		protocol: {
			name: 'Protocol',
			options: [
				{
					type: 'dropdown',
					id: 'protocol',
					label: 'Protocol',
					default: 'Pelco-P',
					choices: PROTOCOLS.map((p) => ({ id: p, label: p })),
				},
			],
			callback: async (event) => void (await module.command(protocolCommand(event.options.protocol))),
		},
		baud: {
			name: 'Line rate (baud)',
			options: [
				{
					type: 'dropdown',
					id: 'baud',
					label: 'Baud',
					default: 9600,
					choices: BAUDS.map((b) => ({ id: b, label: String(b) })),
				},
			],
			callback: async (event) => void (await module.command(baudCommand(event.options.baud))),
		},
		goto: {
			name: 'Go to a position (pan, tilt, zoom)',
			options: [
				{ type: 'textinput', id: 'pan', label: 'Pan (0..359.99 degrees)', default: '0', useVariables: true },
				{
					type: 'textinput',
					id: 'tilt',
					label: 'Tilt (-90..90 degrees, up positive)',
					default: '0',
					useVariables: true,
				},
				{ type: 'textinput', id: 'zoom', label: 'Zoom (0..100 %; empty: as it is)', default: '', useVariables: true },
			],
			callback: async (event) =>
				void (await module.command(gotoCommand(event.options.pan, event.options.tilt, event.options.zoom))),
		},
	}
}
