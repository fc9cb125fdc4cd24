// Companion's side of the module: config fields, actions, presets, feedbacks and variables, all
// handed to the plain classes that do the work (PanelLink, Holds, StatusPoller).
import {
	InstanceBase,
	InstanceStatus,
	type CompanionActionDefinitions,
	type CompanionFeedbackDefinitions,
	type CompanionPresetDefinitions,
	type CompanionPresetSection,
	type CompanionVariableDefinitions,
	type SomeCompanionConfigField,
} from '@companion-module/base'
import { Holds } from './Holds.js'
import { PanelLink, usableToken, type LogLevel } from './PanelLink.js'
import { kDisconnected, StatusPoller, type PanelStatus } from './Status.js'
import { cameraCommand, cameraStep, DIRECTIONS, lensCommand, LENS, moveCommand, presetCommand } from './Commands.js'

interface Config {
	host: string
	port: number
	refreshMs: number
	maxHoldSeconds: number
	leaseMs: number
	pollMs: number
	[key: string]: string | number
}

interface Secrets {
	token: string
	[key: string]: string
}

type Schema = {
	config: Config
	secrets: Secrets
	actions: Record<string, { options: Record<string, string | number | undefined> }>
	feedbacks: Record<string, { type: 'boolean'; options: Record<string, number | undefined> }>
	variables: Record<string, string | number | boolean | undefined>
}

const kWhite = 0xffffff
const kBlack = 0x000000
const kActive = 0xcc0000

function configFields(): SomeCompanionConfigField[] {
	return [
		{ type: 'textinput', id: 'host', label: 'Panel host', width: 6, default: '127.0.0.1' },
		{ type: 'number', id: 'port', label: 'Port', width: 3, default: 4610, min: 1, max: 65535, asInteger: true },
		{
			type: 'secret-text',
			id: 'token',
			label: 'Token (from kelvarin-passwd --token)',
			width: 12,
			default: '',
		},
		{
			type: 'number',
			id: 'refreshMs',
			label: 'Refresh a held move every (ms)',
			width: 4,
			default: 300,
			min: 50,
			max: 5000,
			asInteger: true,
		},
		{
			type: 'number',
			id: 'leaseMs',
			label: "The panel's MoveLeaseMs",
			width: 4,
			default: 1000,
			min: 200,
			max: 5000,
			asInteger: true,
		},
		{
			type: 'number',
			id: 'maxHoldSeconds',
			label: 'Stop a hold after (s)',
			width: 4,
			default: 30,
			min: 1,
			max: 3600,
			asInteger: true,
		},
		{
			type: 'number',
			id: 'pollMs',
			label: 'Ask the panel for its status every (ms)',
			width: 4,
			default: 500,
			min: 100,
			max: 60000,
			asInteger: true,
		},
	]
}

export default class KelvarinInstance extends InstanceBase<Schema> {
	#link: PanelLink | null = null
	#holds: Holds | null = null
	#poller: StatusPoller | null = null

	constructor(internal: unknown) {
		super(internal)
	}

	async init(config: Config, _isFirstInit: boolean, secrets: Secrets): Promise<void> {
		this.setActionDefinitions(this.#actions())
		this.setFeedbackDefinitions(this.#feedbacks())
		this.setPresetDefinitions(...this.#presets())
		this.setVariableDefinitions(this.#variables())
		this.#start(config, secrets)
	}

	async configUpdated(config: Config, secrets: Secrets): Promise<void> {
		this.#end('the configuration changed')
		this.#start(config, secrets)
	}

	async destroy(): Promise<void> {
		this.#end('the module is closing')
	}

	getConfigFields(): SomeCompanionConfigField[] {
		return configFields()
	}

	#start(config: Config, secrets: Secrets | undefined): void {
		const token = (secrets?.token ?? '').trim()
		if (!config.host || !config.port || !usableToken(token)) {
			this.updateStatus(InstanceStatus.BadConfig, 'Host, port and a token (one word) are needed')
			return
		}
		const log = (level: LogLevel, message: string): void => this.log(level, message)
		const link = new PanelLink({ host: config.host, port: Number(config.port), token, log })
		const holds = new Holds(link, {
			refreshMs: Number(config.refreshMs) || undefined,
			leaseMs: Number(config.leaseMs) || undefined,
			maxHoldMs: (Number(config.maxHoldSeconds) || 30) * 1000,
			log,
		})
		const poller = new StatusPoller(link, Number(config.pollMs) || 500)
		link.on('ready', () => {
			this.updateStatus(InstanceStatus.Ok)
			void poller.poll()
		})
		link.on('authFailed', (answer: string) => this.updateStatus(InstanceStatus.AuthenticationFailure, answer))
		link.on('down', (reason: string) => {
			// The panel stops a closed connection's move itself; nothing can be sent now.
			holds.endAll(`disconnected (${reason})`, false)
			poller.lost()
			if (link.state !== 'stopped') this.updateStatus(InstanceStatus.ConnectionFailure, reason)
		})
		poller.on('status', (status: PanelStatus) => this.#show(status))
		this.#link = link
		this.#holds = holds
		this.#poller = poller
		this.updateStatus(InstanceStatus.Connecting)
		this.#show(kDisconnected)
		link.start()
		poller.start()
	}

	#end(reason: string): void {
		this.#holds?.endAll(reason)
		this.#poller?.stop()
		this.#link?.stop()
		this.#link = this.#holds = this.#poller = null
	}

	#show(status: PanelStatus): void {
		this.setVariableValues({
			connected: status.connected,
			logged_in: status.loggedIn,
			link_up: status.linkUp,
			moving: status.moving,
			camera: status.camera,
			camera_name: status.cameraName,
			protocol: status.protocol,
			port: status.port,
		})
		this.checkAllFeedbacks()
	}

	/** Sends one line; a refusal or an `error` answer goes to the log, never silently. */
	#send(make: () => string): void {
		let command: string
		try {
			command = make()
		} catch (error) {
			this.log('error', (error as Error).message)
			return
		}
		this.#link?.send(command).then(
			(answer) => {
				if (answer !== 'ok') this.log('warn', `"${command}" answered: ${answer}`)
			},
			() => undefined,
		) ?? this.log('warn', `Not sent, the module has no connection configured: ${command}`)
	}

	#actions(): CompanionActionDefinitions<Schema['actions']> {
		const speed = {
			type: 'textinput' as const,
			id: 'speed',
			label: 'Speed (0..64; empty: the panel speed box)',
			default: '32',
		}
		return {
			move: {
				name: 'Move (held: repeats until stop)',
				options: [
					{
						type: 'dropdown',
						id: 'direction',
						label: 'Direction',
						default: 'up',
						choices: DIRECTIONS.map((d) => ({ id: d, label: d })),
					},
					speed,
				],
				callback: (event) => {
					try {
						this.#holds?.press(event.controlId, 'move', moveCommand(event.options.direction, event.options.speed))
					} catch (error) {
						this.log('error', (error as Error).message)
					}
				},
			},
			stop: { name: 'Stop', options: [], callback: () => this.#holds?.stop('move') },
			lens: {
				name: 'Zoom or focus (held: repeats until lens stop)',
				options: [
					{
						type: 'dropdown',
						id: 'lens',
						label: 'Zoom or focus',
						default: 'zoom tele',
						choices: LENS.map((l) => ({ id: l, label: l })),
					},
				],
				callback: (event) => {
					try {
						this.#holds?.press(event.controlId, 'lens', lensCommand(event.options.lens))
					} catch (error) {
						this.log('error', (error as Error).message)
					}
				},
			},
			lens_stop: { name: 'Lens stop', options: [], callback: () => this.#holds?.stop('lens') },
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
							{ id: 'set', label: 'set' },
							{ id: 'clear', label: 'clear' },
						],
					},
					{ type: 'textinput', id: 'preset', label: 'Number 0..255 (call: or its name)', default: '1' },
					{ type: 'textinput', id: 'name', label: 'Name to store (set; panels with names)', default: '' },
				],
				callback: (event) =>
					this.#send(() =>
						presetCommand(event.options.verb as 'call' | 'set' | 'clear', event.options.preset, event.options.name),
					),
			},
			auto: { name: 'AUTO', options: [], callback: () => this.#send(() => 'auto') },
			camera: {
				name: 'Camera N',
				options: [{ type: 'textinput', id: 'camera', label: 'Camera (1..255)', default: '1' }],
				callback: (event) => this.#send(() => cameraCommand(event.options.camera)),
			},
			camera_step: {
				name: 'Camera next or previous',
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
					const status = await (this.#poller?.poll() ?? Promise.resolve(kDisconnected))
					if (status.camera === undefined) {
						this.log('warn', 'Camera next/previous: the panel has not said which camera it has')
						return
					}
					this.#send(() => cameraStep(status.camera as number, Number(event.options.step)))
				},
			},
		}
	}

	#feedbacks(): CompanionFeedbackDefinitions<Schema['feedbacks']> {
		const flag = (name: string, test: (s: PanelStatus) => boolean) => ({
			type: 'boolean' as const,
			name,
			defaultStyle: { bgcolor: kActive, color: kWhite },
			options: [],
			callback: () => test(this.#poller?.last ?? kDisconnected),
		})
		return {
			connected: flag('Connected to the panel', (s) => s.connected),
			logged_in: flag('Panel logged in', (s) => s.loggedIn),
			link_up: flag("Camera's line up", (s) => s.linkUp),
			moving: flag('Camera moving', (s) => s.moving),
			camera_is: {
				type: 'boolean',
				name: 'Camera is N',
				defaultStyle: { bgcolor: kActive, color: kWhite },
				options: [{ type: 'number', id: 'camera', label: 'Camera', default: 1, min: 1, max: 255 }],
				callback: (feedback) => (this.#poller?.last ?? kDisconnected).camera === Number(feedback.options.camera),
			},
		}
	}

	#variables(): CompanionVariableDefinitions<Schema['variables']> {
		return {
			connected: { name: 'Connected to the panel' },
			logged_in: { name: 'Panel logged in' },
			link_up: { name: "Camera's line up" },
			moving: { name: 'Camera moving' },
			camera: { name: 'Camera number' },
			camera_name: { name: 'Camera name' },
			protocol: { name: 'Protocol' },
			port: { name: 'Port' },
		}
	}

	#presets(): [CompanionPresetSection<Schema>[], CompanionPresetDefinitions<Schema>] {
		const style = (text: string) => ({ text, size: '14' as const, color: kWhite, bgcolor: kBlack })
		const presets: CompanionPresetDefinitions<Schema> = {}
		const held = (id: string, name: string, down: { actionId: string; options: Record<string, string> }, stop: string) => {
			presets[id] = {
				type: 'simple',
				name,
				style: style(name),
				steps: [{ down: [down], up: [{ actionId: stop, options: {} }] }],
				feedbacks: [{ feedbackId: 'moving', options: {}, style: { bgcolor: kActive, color: kWhite } }],
			}
			return id
		}
		const directions = DIRECTIONS.map((d) =>
			held(`move_${d}`, d.toUpperCase(), { actionId: 'move', options: { direction: d, speed: '32' } }, 'stop'),
		)
		const lens = LENS.map((l) => held(`lens_${l.replace(' ', '_')}`, l.toUpperCase(), { actionId: 'lens', options: { lens: l } }, 'lens_stop'))
		const numbers = Array.from({ length: 12 }, (_, i) => {
			const id = `preset_${i + 1}`
			presets[id] = {
				type: 'simple',
				name: `Preset ${i + 1}`,
				style: style(`PRESET\\n${i + 1}`),
				steps: [{ down: [{ actionId: 'preset', options: { verb: 'call', preset: String(i + 1), name: '' } }], up: [] }],
				feedbacks: [],
			}
			return id
		})
		const cameras = ([1, -1] as const).map((step) => {
			const id = step === 1 ? 'camera_next' : 'camera_previous'
			presets[id] = {
				type: 'simple',
				name: step === 1 ? 'Camera next' : 'Camera previous',
				style: style(step === 1 ? 'CAM +' : 'CAM -'),
				steps: [{ down: [{ actionId: 'camera_step', options: { step } }], up: [] }],
				feedbacks: [],
			}
			return id
		})
		const sections: CompanionPresetSection<Schema>[] = [
			{ id: 'move', name: 'Pan and tilt (held)', definitions: directions },
			{ id: 'lens', name: 'Zoom and focus (held)', definitions: lens },
			{ id: 'presets', name: 'Presets', definitions: numbers },
			{ id: 'cameras', name: 'Cameras', definitions: cameras },
		]
		return [sections, presets]
	}
}
